// The "LWXPanel" service called as a plug-in calls it: what it refuses, and how hint lists, data
// descriptions and user data are taken.
#include <gtest/gtest.h>

#include <string>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/xpanel.h"

namespace {

using modeler::Host;

// Looks the service up through the host each time; errors from calls made inside a Host::Scope
// show up in that scope's host, as both tests check.
XPanelService* service() { return static_cast<XPanelService*>(Host::globalLookup()(kServiceXPanel, 0)); }

// Matches by substring, so a reason only has to appear somewhere in one of the host's error lines.
bool reported(const Host& host, const std::string& text) {
  for (const std::string& error : host.hostErrors)
    if (error.find(text) != std::string::npos) return true;
  return false;
}

// The all-zero entry ends the list; both tests use these two controls, 0x10 of kind angle and 0x11
// of kind vButton.
XPanelControl twoControls[] = {{0x10, "Size", "angle"}, {0x11, "Go", "vButton"}, {0, nullptr, nullptr}};

TEST(XPanelService, CreateRefusesUnknownTypesKindsAndRepeatedIdentifiers) {
  XPanelControl unknownKind[] = {{0x10, "Size", "dial"}, {0, nullptr, nullptr}};
  XPanelControl repeated[] = {{0x10, "A", "float"}, {0x10, "B", "float"}, {0, nullptr, nullptr}};
  struct Case {
    int32_t type;
    XPanelControl* controls;
    const char* reason;
  };
  const Case cases[] = {{2, twoControls, "panel type 2 is not served"},
                        {kXPanelTypeView, unknownKind, "control 0x10 \"Size\" has an unknown kind \"dial\""},
                        {kXPanelTypeView, repeated, "control identifier 0x10 is used twice"}};
  for (const Case& c : cases) {
    // Each case gets a fresh Host, so the error checked and the empty panel list belong to that
    // case alone.
    Host host;
    Host::Scope scope(host);
    EXPECT_EQ(service()->create(c.type, c.controls), nullptr) << c.reason;
    EXPECT_TRUE(reported(host, c.reason)) << c.reason;
    EXPECT_TRUE(host.panels.empty());
  }
}

TEST(XPanelService, HintsDescriptionsAndUserDataAreCheckedAsTheyCome) {
  Host host;
  Host::Scope scope(host);
  XPanelId panel = service()->create(kXPanelTypeView, twoControls);
  ASSERT_NE(panel, nullptr);
  // A mismatched value type and an unknown control are reported; the kind keeps its layout.
  XPanelDataItem data[] = {{0x10, nullptr, "integer"}, {0x99, nullptr, "float"}, {0, nullptr, nullptr}};
  // Both items are faulty, yet the expected result is 1, and each fault is reported on its own
  // line.
  EXPECT_EQ(service()->describe(panel, data, nullptr, nullptr), 1);
  EXPECT_TRUE(reported(host, "control 0x10 \"Size\" of kind angle cannot hold a \"integer\" value"));
  EXPECT_TRUE(reported(host, "describe: no control 0x99"));

  // An unknown tag is skipped with its arguments; a word that is no tag ends the list.
  XPanelHint hints[] = {xpanelHintWord(0x3D999902u), xpanelHintWord(0x10), xpanelHintWord(7),
                        xpanelHintWord(kXPanelHintTitle), xpanelHintWord(0), xpanelHintText("Sizes"), xpanelHintWord(0),
                        xpanelHintWord(kXPanelHintGroupEnd), xpanelHintWord(0x11), xpanelHintWord(0x42), xpanelHintWord(0),
                        xpanelHintWord(0x12345678u), xpanelHintWord(kXPanelHintTitle), xpanelHintWord(0),
                        xpanelHintText("Never"), xpanelHintWord(0), xpanelHintWord(0)};
  // Trace: the unknown tag 0x3D999902 is skipped with its words, the title "Sizes" is applied, and
  // the group end on 0x11 is applied while 0x42 is reported. Then 0x12345678 ends the walk, so the
  // later title "Never" is never applied.
  EXPECT_EQ(service()->hint(panel, hints), 0);
  EXPECT_TRUE(reported(host, "hint 0x3D021481: no control 0x42"));
  EXPECT_TRUE(reported(host, "0x12345678 is not a hint tag"));
  const modeler::XPanel* shown = host.liveXPanel(panel);
  EXPECT_EQ(shown->title(), "Sizes");
  // The group end was set only on 0x11, so the flag is set on the second control alone.
  EXPECT_FALSE(shown->controls()[0].groupEnd);
  EXPECT_TRUE(shown->controls()[1].groupEnd);

  int here = 0, there = 0;
  service()->setData(panel, 0x11, &here);
  // Identifier 0 names no control, yet it stores and returns its own data apart from 0x11's.
  service()->setData(panel, 0, &there);
  EXPECT_EQ(service()->getData(panel, 0x11), &here);
  EXPECT_EQ(service()->getData(panel, 0), &there);
  EXPECT_EQ(service()->getData(panel, 0x10), nullptr);
  EXPECT_EQ(service()->getData(panel, 0x77), nullptr);
  EXPECT_TRUE(reported(host, "get data: no control 0x77"));

  host.destroyXPanel(host.liveXPanel(panel));
  // After destruction, host.panels still holds one entry, tagged with kServiceXPanel.
  ASSERT_EQ(host.panels.size(), 1u);
  EXPECT_EQ(host.panels[0].service, kServiceXPanel);
  // A destroyed panel is refused by every operation, without touching freed memory.
  const size_t errors = host.hostErrors.size();
  service()->destroy(panel);
  EXPECT_EQ(service()->getData(panel, 0x11), nullptr);
  EXPECT_EQ(service()->hint(panel, hints), 0);
  // Exactly three new errors are expected, one each from destroy, getData and hint on the stale
  // handle.
  EXPECT_EQ(host.hostErrors.size(), errors + 3);
  EXPECT_TRUE(reported(host, "LWXPanel destroy: unknown or destroyed panel"));
}

}  // namespace
