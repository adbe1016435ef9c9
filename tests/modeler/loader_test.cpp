// Loading modules as the host does, and a loaded module talking to the headless panel.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "modeler/host.h"
#include "modeler/module.h"

namespace {

using modeler::Host;
using modeler::Module;

std::string probePath(const std::string& variant) { return std::string(PROBE_MODULE_DIR) + "/probe_" + variant + ".so"; }

TEST(ModuleLoader, RefusesAWrongOrMissingModuleRecord) {
  struct Case {
    const char* variant;
    const char* expected;
  };
  const Case cases[] = {
      {"bad_sync", "synchronisation word"},
      {"bad_version", "record version"},
      {"bad_machine", "machine code"},
      {"no_record", "no module record"},
      {"missing", "cannot load module"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Module::load(probePath(c.variant), &error), nullptr) << c.variant;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.variant << ": " << error;
  }
}

TEST(ModuleLoader, FindsTheServerByClassAndName) {
  std::string error;
  auto module = Module::load(probePath("good"), &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_NE(module->findServer(kClassCommandSequence, "probe"), nullptr);
  EXPECT_EQ(module->findServer(kClassCommandSequence, "other"), nullptr);
  EXPECT_EQ(module->findServer(kClassMeshEditTool), nullptr);
  EXPECT_EQ(modeler::modulePath("rimpicker"), modeler::moduleFolder() + "/rimpicker.so");
  EXPECT_EQ(modeler::modulePath("./x/rimpicker.so"), "./x/rimpicker.so");
}

// A module opened on a helper thread while the input is read answers as one opened in place: the
// same module or the same refusal, and one never taken is shut down and unloaded when dropped.
TEST(ModuleLoader, ALoadOnAHelperThreadAnswersAsALoadInPlace) {
  for (const char* variant : {"good", "bad_sync", "no_record", "missing"}) {
    SCOPED_TRACE(variant);
    std::string inPlace, helped = "not set";
    const bool loads = Module::load(probePath(variant), &inPlace) != nullptr;
    modeler::ModuleLoading loading(probePath(variant));
    const std::unique_ptr<Module> module = loading.take(&helped);
    EXPECT_EQ(module != nullptr, loads);
    if (loads) {
      ASSERT_NE(module, nullptr);
      EXPECT_EQ(module->path(), probePath(variant));
      EXPECT_NE(module->findServer(kClassCommandSequence, "probe"), nullptr);
      EXPECT_EQ(helped, "not set");
    } else {
      EXPECT_EQ(helped, inPlace);
    }
  }
  { modeler::ModuleLoading dropped(probePath("good")); }
  EXPECT_EQ(::dlopen(probePath("good").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
}

// SuperLU's BLAS calls in the modules that solve run on the OpenBLAS the build links, found
// through the module's own run path whatever libblas.so.3 the system's alternatives point at: the
// library that answers SuperLU's lookup of dgemm_ is loaded from the OpenBLAS folder itself.
TEST(ModuleLoader, SolvingModulesRunSuperLuOnTheLinkedOpenBlas) {
  int checked = 0;
  for (const char* name : {"unfolder", "seamtool"}) {
    const std::string path = modeler::modulePath(name);
    if (::access(path.c_str(), R_OK) != 0) continue;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    void* gemm = ::dlsym(handle, "dgemm_");   // the module's own scope: SuperLU's calls resolve there
    Dl_info info{};
    ASSERT_TRUE(gemm != nullptr && ::dladdr(gemm, &info) != 0 && info.dli_fname != nullptr) << name;
    const std::string library = info.dli_fname;
    std::printf("%s: SuperLU's BLAS is %s\n", name, library.c_str());
    EXPECT_EQ(library.rfind(std::string(MESHTOOLS_OPENBLAS_DIR) + "/", 0), 0u) << name << " runs SuperLU on " << library;
    ::dlclose(handle);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no module that solves is built";
}

class ProbePanel : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = Module::load(probePath("good"), &error);
    ASSERT_NE(module, nullptr) << error;
  }
  std::string report(Host& host) { return host.messages.empty() ? "" : host.messages.back().text; }
  std::unique_ptr<Module> module;
};

TEST_F(ProbePanel, ScriptedAnswersReachTheModuleAndFireEvents) {
  Host host;
  host.panelScript.answers = {{"Enabled", "on"}, {"Count", "12"}, {"Scale", "0.25"}, {"Mode", "gamma"}, {"Press", ""}};
  EXPECT_EQ(host.activate(*module, "panel"), 0);
  // The pop-down's event copied its item into "Name"; the button's event ran.
  EXPECT_EQ(report(host), "Name=gamma;Enabled=1;Count=12;Scale=0.25;Mode=2;Pressed=1");
  ASSERT_EQ(host.panels.size(), 1u);
  const modeler::PanelRecord& panel = host.panels[0];
  EXPECT_EQ(panel.title, "probe");
  EXPECT_EQ(panel.openFlags, 7);
  ASSERT_EQ(panel.controls.size(), 6u);
  EXPECT_EQ(panel.controls[0].label, "Name");
  EXPECT_EQ(panel.controls[0].width, 20);
  EXPECT_EQ(panel.controls[0].initialValue, "first");
  EXPECT_EQ(panel.controls[0].finalValue, "gamma");
  EXPECT_EQ(panel.controls[4].items, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_TRUE(host.scriptErrors.empty());
  EXPECT_TRUE(host.hostErrors.empty());
}

TEST_F(ProbePanel, CancelAndBadAnswersAreReported) {
  Host host;
  host.panelScript.cancel = true;
  EXPECT_EQ(host.activate(*module, "panel"), 0);
  EXPECT_EQ(report(host), "cancelled");

  Host strict;
  strict.panelScript.answers = {{"Count", "many"}, {"No Such Label", "1"}, {"Mode", "delta"}};
  EXPECT_EQ(strict.activate(*module, "panel"), 0);
  ASSERT_EQ(strict.scriptErrors.size(), 3u);
  EXPECT_NE(strict.scriptErrors[0].find("Count"), std::string::npos);
  EXPECT_NE(strict.scriptErrors[1].find("Mode"), std::string::npos);
  EXPECT_NE(strict.scriptErrors[2].find("No Such Label"), std::string::npos);
}

TEST_F(ProbePanel, HostCommandsByLookedUpCode) {
  modeler::Scene scene;
  scene.addPoint(0, 0, 0, 2);
  Host host(scene);
  EXPECT_EQ(host.activate(*module, "setlayer"), 0);
  EXPECT_EQ(report(host), "SETLAYER code=8962 error=0");
  EXPECT_EQ(host.scene().primaryLayer(), 2);
  EXPECT_EQ(host.activate(*module, "unknown"), 0);
  EXPECT_EQ(report(host), "NOSUCHCOMMAND code=0 error=1");
}

TEST_F(ProbePanel, MissingServiceAndWrongVersion) {
  Host host;
  host.withholdService(kServicePanels);
  EXPECT_EQ(host.activate(*module, "panel"), kActivateMissingService);
  const ServerEntry* server = module->findServer(kClassCommandSequence);
  EXPECT_EQ(host.activateServer(*server, 4, host.commandLocal("panel")), kActivateBadVersion);
}

}  // namespace
