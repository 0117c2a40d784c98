// The own-page rule that decides which navigations the web view takes and
// whose calls count as the page's.
#include <gtest/gtest.h>

#include "bridge/own_page.h"

namespace tabulane::bridge {
namespace {

TEST(OwnPage, OnlyTheProgramsOwnOriginIsItsPage) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"tabulane://localhost/index.html", true},
      {"tabulane://localhost/index.html#ai", true},
      {"tabulane://localhost/assets/x.js?v=1", true},
      {"tabulane://localhost/", true},
      {"tabulane://localhost", false},
      {"tabulane://localhost.evil.example/index.html", false},
      {"tabulane://localhost@evil.example/index.html", false},
      {"tabulane://localhost:8080/index.html", false},
      {"tabulane://evil/index.html", false},
      {"TABULANE://localhost/index.html", false},
      {"https://example.org/tabulane://localhost/", false},
      {"http://localhost/index.html", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_page_uri(c.uri), c.own) << c.uri;
}

}  // namespace
}  // namespace tabulane::bridge
