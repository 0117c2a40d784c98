/* A drag source in a process of its own, for the shell's drop test: shows a
 * small window at (1300, 40), and once it is mapped drags the files given on
 * the command line to the screen point X Y, moving the pointer with XTest.
 *   tabulane_drag_source X Y FILE...                                        */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>
#include <stdlib.h>

static char** uris;
static int target_x, target_y;

static void on_data_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time,
                        gpointer user) {
  gtk_selection_data_set_uris(data, uris);
}

static void pump(int ms) {
  gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(5000);
  }
}

static gboolean drive(gpointer user) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int sx = 1360, sy = 100;
  XTestFakeMotionEvent(d, -1, sx, sy, 0);
  XFlush(d);
  pump(200);
  XTestFakeButtonEvent(d, 1, True, 0);
  XFlush(d);
  pump(100);
  for (int i = 1; i <= 40; ++i) {
    int x = sx + (target_x - sx) * i / 40, y = sy + (target_y - sy) * i / 40;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XFlush(d);
    pump(25);
  }
  for (int i = 0; i < 5; ++i) {  /* a few moves over the target: "over" events */
    XTestFakeMotionEvent(d, -1, target_x + i, target_y + i, 0);
    XFlush(d);
    pump(60);
  }
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
  pump(1500);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) return 2;
  target_x = atoi(argv[1]);
  target_y = atoi(argv[2]);
  uris = g_new0(char*, argc - 2);
  for (int i = 3; i < argc; ++i) uris[i - 3] = g_filename_to_uri(argv[i], NULL, NULL);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 120, 120);
  gtk_window_move(GTK_WINDOW(win), 1300, 40);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  gtk_widget_show_all(win);
  g_timeout_add(600, drive, NULL);
  gtk_main();
  return 0;
}
