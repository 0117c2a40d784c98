#include "platform/credential_store.h"

#include <libsecret/secret.h>

namespace tabulane::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {kCredentialSchema,
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// No Secret Service on the bus, or no session bus at all: the name has no
// owner and cannot be started, or the bus itself cannot be reached.
bool is_unavailable(const GError* e) {
  if (e->domain == G_DBUS_ERROR)
    return e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           e->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || e->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
           e->code == G_DBUS_ERROR_NO_SERVER || e->code == G_DBUS_ERROR_FILE_NOT_FOUND ||
           e->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED;
  return e->domain == G_IO_ERROR && (e->code == G_IO_ERROR_NOT_FOUND || e->code == G_IO_ERROR_FAILED ||
                                     e->code == G_IO_ERROR_CONNECTION_REFUSED);
}

CredentialError error_of(GError* e) {
  CredentialError out;
  out.failure = is_unavailable(e) ? CredentialFailure::unavailable : CredentialFailure::refused;
  out.text = e->message ? e->message : "";
  g_error_free(e);
  return out;
}

}  // namespace

CredentialResult<std::optional<std::string>> read_credential(std::string_view entry) {
  const std::string name(entry);
  GError* e = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e, "application", "tabulane", "entry",
                                              name.c_str(), nullptr);
  if (e) return {std::nullopt, error_of(e)};
  std::optional<std::string> out;
  if (secret) {
    out = std::string(secret);
    secret_password_free(secret);
  }
  return {std::optional<std::optional<std::string>>(std::move(out)), {}};
}

CredentialResult<bool> store_credential(std::string_view entry, std::string_view label, std::string_view secret) {
  const std::string name(entry), text(label), value(secret);
  GError* e = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, text.c_str(), value.c_str(), nullptr,
                                           &e, "application", "tabulane", "entry", name.c_str(), nullptr);
  if (e) return {std::nullopt, error_of(e)};
  if (!ok) return {std::nullopt, {CredentialFailure::refused, "the secret was not stored"}};
  return {true, {}};
}

CredentialResult<bool> remove_credential(std::string_view entry) {
  const std::string name(entry);
  GError* e = nullptr;
  secret_password_clear_sync(schema(), nullptr, &e, "application", "tabulane", "entry", name.c_str(), nullptr);
  if (e) return {std::nullopt, error_of(e)};
  return {true, {}};
}

}  // namespace tabulane::platform
