// Loading a plug-in module the way the host does: open the shared module, check its exported
// module record, call its start-up, find a server by class and name; shut down and unload at the end.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "host/host_api.h"

namespace modeler {

class Module {
 public:
  // Loads the module at `path`. Returns null with a message in *error when the file cannot be
  // loaded, exports no "_mod_descrip", its record has a wrong synchronisation word, version or
  // machine code, it has no server, or its start-up fails (returns null).
  static std::unique_ptr<Module> load(const std::string& path, std::string* error);
  // Calls the module's shut-down and unloads it.
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  const ModuleInfo& info() const { return *info_; }
  // The first server of the class whose name equals `name` (any name when null); null when none.
  const ServerEntry* findServer(const char* className, const char* name = nullptr) const;

 private:
  Module() = default;
  static std::string checkAndOpen(Module& module, const std::string& path);
  std::string path_;
  void* handle_ = nullptr;
  ModuleInfo* info_ = nullptr;
  void* startupValue_ = nullptr;
};

// A module loaded on a helper thread while the caller reads its input, so that the two fixed costs
// of a run (opening the module with its libraries, reading the mesh) overlap. Takes the path;
// take() waits and returns what Module::load returns. A module never taken is unloaded when this
// goes. Loads on the caller's thread, in take(), when no thread can be started.
class ModuleLoading {
 public:
  explicit ModuleLoading(std::string path);
  ~ModuleLoading();
  ModuleLoading(const ModuleLoading&) = delete;
  ModuleLoading& operator=(const ModuleLoading&) = delete;
  // The loaded module, or null with Module::load's message in *error. Once only.
  std::unique_ptr<Module> take(std::string* error);

 private:
  std::string path_;
  std::thread thread_;
  bool loaded_ = false;
  std::unique_ptr<Module> module_;
  std::string error_;
};

// The folder where the build puts its modules.
std::string moduleFolder();
// A module path: `nameOrPath` itself when it holds a '/' or is a file ending in ".so", else
// <moduleFolder()>/<name>.so (a bare "name.so" is looked up there as it is).
std::string modulePath(const std::string& nameOrPath);

}  // namespace modeler
