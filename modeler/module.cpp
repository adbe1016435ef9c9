/*
 * Opens a shared module with dlopen, checks the record it exports (synchronisation word, version,
 * machine code, start-up, shut-down and server list), runs its start-up and keeps the returned
 * value so the destructor can hand it to the shut-down. ModuleLoading starts Module::load on a
 * helper thread when it is built, and take() joins that thread before handing the result over.
 * When no thread could be started, take() loads on the caller's thread instead. modulePath turns a
 * bare name into a path inside moduleFolder, which looks for a modules folder beside or one level
 * above the running binary before falling back to the build's folder.
 */
#include "modeler/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <utility>
#include <sys/stat.h>

namespace modeler {

namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Opens the module and checks its record; returns the problem, or an empty text when it is sound.
std::string Module::checkAndOpen(Module& module, const std::string& path) {
  // RTLD_NOW resolves every symbol at open, so a module with unresolved references fails here
  // rather than at a later call; RTLD_LOCAL keeps its symbols from serving later modules.
  module.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module.handle_ == nullptr) {
    const char* reason = dlerror();
    return "cannot load module " + path + ": " + (reason != nullptr ? reason : "unknown reason");
  }
  // handle_ is set before any check runs, so the destructor still closes a library that a check
  // refuses.
  module.info_ = static_cast<ModuleInfo*>(dlsym(module.handle_, kModuleRecordSymbol));
  const ModuleInfo* info = module.info_;
  if (info == nullptr) return path + ": the module exports no module record \"" + kModuleRecordSymbol + "\"";
  if (info->syncWord != kModuleSyncWord)
    return path + ": wrong synchronisation word " + hex(info->syncWord) + " in the module record";
  if (info->version != kModuleRecordVersion)
    return path + ": module record version " + std::to_string(info->version) + ", expected 3";
  if (info->machine != kModuleMachineCode)
    return path + ": machine code " + hex(info->machine) + " in the module record, expected 0x300";
  if (info->startup == nullptr || info->shutdown == nullptr)
    return path + ": the module record has no start-up or shut-down function";
  if (info->servers == nullptr || info->servers[0].className == nullptr)
    return path + ": the module record lists no server";
  // The list ends at the first entry with a null className; findServer compares serverName, so
  // every entry before that end must have one.
  for (const ServerEntry* server = info->servers; server->className != nullptr; ++server)
    if (server->serverName == nullptr || server->activate == nullptr)
      return path + ": a server entry has no name or no activation";
  return std::string();
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  std::unique_ptr<Module> module(new Module());
  module->path_ = path;
  std::string problem = checkAndOpen(*module, path);
  if (problem.empty()) {
    // A null start-up value counts as failure; a non-null one is what the destructor passes to
    // shutdown.
    module->startupValue_ = module->info_->startup();
    if (module->startupValue_ == nullptr) problem = path + ": the module's start-up failed";
  }
  if (!problem.empty()) {
    module->info_ = nullptr;   // the destructor must not call into a refused module
    if (error != nullptr) *error = problem;
    return nullptr;
  }
  return module;
}

Module::~Module() {
  if (info_ != nullptr && startupValue_ != nullptr) info_->shutdown(startupValue_);
  if (handle_ != nullptr) dlclose(handle_);
}

ModuleLoading::ModuleLoading(std::string path) : path_(std::move(path)) {
  try {
    // The lambda writes module_ and error_ on the helper thread; take() reads them only after
    // joining it.
    thread_ = std::thread([this] { module_ = Module::load(path_, &error_); });
    // Stays false when std::thread throws, which tells take() to load on the caller's thread.
    loaded_ = true;
  } catch (const std::system_error&) {   // no thread to spare: take() loads
  }
}

ModuleLoading::~ModuleLoading() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<Module> ModuleLoading::take(std::string* error) {
  if (thread_.joinable()) thread_.join();
  if (!loaded_) module_ = Module::load(path_, &error_);
  loaded_ = true;
  if (!module_ && error != nullptr) *error = error_;
  return std::move(module_);
}

// info_ is dereferenced without a check; only a module returned by load reaches here, and load
// leaves info_ set.
const ServerEntry* Module::findServer(const char* className, const char* name) const {
  for (const ServerEntry* server = info_->servers; server->className != nullptr; ++server)
    if (std::strcmp(server->className, className) == 0 && (name == nullptr || std::strcmp(server->serverName, name) == 0))
      return server;
  return nullptr;
}

std::string moduleFolder() {
  // Beside the modeler binary (<build>/modeler/modeler -> <build>/modules), else the build's folder.
  char self[4096];
  // readlink does not zero-end its text, so one byte is kept for the terminator. Example:
  // "/b/modeler/modeler" gives folder "/b/modeler", which tries "/b/modeler/modules" and then
  // "/b/modules".
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = 0;
    std::string exe(self);
    std::string folder = exe.substr(0, exe.rfind('/'));
    std::string besideParent = folder.substr(0, folder.rfind('/')) + "/modules";
    if (isFolder(folder + "/modules")) return folder + "/modules";
    if (isFolder(besideParent)) return besideParent;
  }
  return MODELER_MODULE_FOLDER;
}

std::string modulePath(const std::string& nameOrPath) {
  if (nameOrPath.find('/') != std::string::npos) return nameOrPath;
  // The name must be longer than ".so" itself. Example: "rim" becomes <folder>/rim.so. "rim.so" is
  // returned as it stands when that file exists, and becomes <folder>/rim.so otherwise.
  const bool endsInSo = nameOrPath.size() > 3 && nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0;
  if (endsInSo && isFile(nameOrPath)) return nameOrPath;
  return moduleFolder() + "/" + nameOrPath + (endsInSo ? "" : ".so");   // "rimpicker.so" names the module too
}

}  // namespace modeler
