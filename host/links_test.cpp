/*
 * Calls each link command by name on a fake app with a recording opener, and checks both the
 * answer and the addresses handed to the opener.
 */
#include "host/links.h"

#include <gtest/gtest.h>

#include "host/testing/dispatch.h"
#include "host/testing/fake_app.h"
#include "host/testing/scripted_services.h"

namespace {

struct LinkCall {
  Result<shell::Answer> answer;
  std::vector<std::string> opened;
};

// Each call gets a fresh app and opener, so recorded calls never carry over between cases.
LinkCall call(const std::string& name, const std::string& failure = "") {
  testing_support::FakeApp app;
  auto opener = std::make_shared<testing_support::RecordingOpener>();
  opener->failure = failure;
  app.manage<shell::Opener>(opener);
  auto answer = testing_support::call(app, name);
  return {std::move(answer), opener->calls};
}

TEST(WebsiteLinks, OpenTheirPageOfTheProductWebsite) {
  EXPECT_TRUE(links::website_base().starts_with("https://"));
  EXPECT_FALSE(links::website_base().ends_with("/"));
  const std::pair<const char*, const char*> cases[] = {
      {"open_website", "/"},
      {"open_downloads", "/#descargar"},
      {"open_install_guide", "/instalar-certificado/#linux"},
  };
  for (const auto& [name, path] : cases) {
    auto result = call(name);
    ASSERT_TRUE(result.answer.ok()) << name;
    EXPECT_EQ(std::get<shell::Json>(*result.answer), shell::Json(nullptr));
    // Exactly one address is opened per command, recorded with an "open " prefix.
    EXPECT_EQ(result.opened, std::vector<std::string>{"open " + links::website_base() + path});
  }
}

TEST(WebsiteLinks, AFailingBrowserStartNamesTheAddress) {
  auto result = call("open_downloads", "no browser");
  ASSERT_FALSE(result.answer.ok());
  // The message joins the full address with the opener's own failure text.
  EXPECT_EQ(result.answer.error(),
            "opening " + links::website_base() + "/#descargar failed: no browser");
}

}  // namespace
