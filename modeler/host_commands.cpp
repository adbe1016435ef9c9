// The stand-in host's commands: "SELECTVMAP", "SETLAYER" and "SETBLAYER", by looked-up code or by
// command text.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "modeler/host.h"

namespace modeler {

namespace {

// Command codes are arbitrary non-zero values; modules must look them up.
struct CommandName {
  const char* name;
  int32_t code;
};
// Names are stored upper case and lookupCommandCode upper-cases its argument, so "setlayer" and
// "SetLayer" both find the SETLAYER entry. Code 0 is never used, so 0 can mean "no such command".
constexpr CommandName kCommands[] = {{"SELECTVMAP", 0x2301}, {"SETLAYER", 0x2302}, {"SETBLAYER", 0x2303}};

// Result values returned by the entry points; every run of runNamedCommand stores one in the
// record it appends.
constexpr int32_t kCommandOk = 0;
constexpr int32_t kCommandUnknown = 1;
constexpr int32_t kCommandBadArguments = 2;
constexpr int32_t kCommandBusy = 3;   // a mesh edit is open

std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative char values
  // other than EOF.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits a command text at white space; "..." is one token without its quotes.
std::vector<std::string> splitCommandText(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  // Each pass either skips one white-space character or reads one whole token, so i only moves
  // forward.
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::string token;
    if (text[i] == '"') {
      // An unterminated quote takes the rest of the text, so `"a b` gives the token "a b". Quoting
      // applies only at the start of a token, so a"b stays one plain token, quote included.
      size_t close = text.find('"', i + 1);
      if (close == std::string::npos) close = text.size();
      token = text.substr(i + 1, close - i - 1);
      // The step past the closing quote keeps that quote from opening a new token.
      i = close + 1;
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) token += text[i++];
    }
    tokens.push_back(token);
  }
  return tokens;
}

// Layer numbers of a blank-separated list; false when a token is not a layer of the scene.
bool parseLayers(const std::string& text, int32_t layerCount, std::vector<int32_t>* layers) {
  // Example with layerCount 4: "1 3 3" gives {1, 3}; "0", "5" or "2x" makes the call return false.
  // Layers are appended to what *layers already holds, and the callers pass an empty vector.
  for (const std::string& token : splitCommandText(text)) {
    char* end = nullptr;
    long value = std::strtol(token.c_str(), &end, 10);
    // strtol stops at the first non-digit, so *end != 0 catches trailing text such as "2x". The
    // empty check refuses a quoted "" token, which strtol would otherwise read as 0.
    if (token.empty() || *end != 0 || value < 1 || value > layerCount) return false;
    // Repeated layers are dropped, and the first occurrence keeps its place in the order.
    if (std::find(layers->begin(), layers->end(), int32_t(value)) == layers->end()) layers->push_back(int32_t(value));
  }
  return true;
}

}  // namespace

int32_t Host::lookupCommandCode(const char* name) {
  // A null or unknown name gives 0, which is never a real command code.
  if (name == nullptr) return 0;
  std::string key = upper(name);
  for (const CommandName& command : kCommands)
    if (key == command.name) return command.code;
  return 0;
}

int32_t Host::executeCommand(int32_t code, int32_t argumentCount, const CommandValue* arguments, CommandValue* result) {
  // The result value is only reset to no value here; none of the commands fills it.
  if (result != nullptr) result->type = kValueNone;
  const char* name = nullptr;
  for (const CommandName& command : kCommands)
    if (command.code == code) name = command.name;
  std::vector<std::string> texts;
  // Every argument becomes text, so all entry points can share runNamedCommand. An integer 3 gives
  // "3", and a float 1.5 gives "1.500000" via std::to_string. Other types give an empty text,
  // which keeps the later arguments at their positions.
  for (int32_t i = 0; i < argumentCount && arguments != nullptr; ++i) {
    const CommandValue& value = arguments[i];
    if (value.type == kValueText) texts.push_back(value.text != nullptr ? value.text : "");
    else if (value.type == kValueInteger) texts.push_back(std::to_string(value.intValue));
    else if (value.type == kValueFloat) texts.push_back(std::to_string(value.floatValue));
    else texts.push_back(std::string());
  }
  // An unknown code is recorded but not run, under "#" plus its decimal value (code 7 gives "#7").
  if (name == nullptr) {
    CommandRecord record;
    record.name = "#" + std::to_string(code);
    record.arguments = texts;
    record.result = kCommandUnknown;
    commands.push_back(record);
    return kCommandUnknown;
  }
  return runNamedCommand(name, texts, std::string());
}

int32_t Host::evaluateCommand(const char* text) {
  // A null text counts as empty. An empty text gives no tokens and an empty name, which lookup
  // rejects, so it is recorded as an unknown command.
  std::vector<std::string> tokens = splitCommandText(text != nullptr ? text : "");
  std::string name = tokens.empty() ? std::string() : upper(tokens.front());
  if (!tokens.empty()) tokens.erase(tokens.begin());
  if (lookupCommandCode(name.c_str()) == 0) {
    CommandRecord record;
    record.name = name;
    record.arguments = tokens;
    record.text = text != nullptr ? text : "";
    record.result = kCommandUnknown;
    commands.push_back(record);
    return kCommandUnknown;
  }
  // Only this entry point passes the full command text through to the record.
  return runNamedCommand(name, tokens, text);
}

int32_t Host::runCommand(const std::string& name, const std::vector<std::string>& arguments) {
  // Unlike the other two entry points, an unknown name returns here without adding a record.
  if (lookupCommandCode(name.c_str()) == 0) return kCommandUnknown;
  return runNamedCommand(upper(name), arguments, std::string());
}

int32_t Host::runNamedCommand(const std::string& name, const std::vector<std::string>& arguments,
                              const std::string& text) {
  CommandRecord record;
  record.name = name;
  record.arguments = arguments;
  record.text = text;
  int32_t result = kCommandOk;
  // While a mesh edit is open, every command is refused before its arguments are checked, but it
  // is still recorded.
  if (edit_) {
    result = kCommandBusy;
  } else if (name == "SELECTVMAP") {
    // SELECTVMAP type name: makes the map the current one of its type.
    if (arguments.size() != 2 || arguments[0].empty() || arguments[0].size() > 4) {
      result = kCommandBadArguments;
    } else {
      std::string type = arguments[0];
      type.resize(4, ' ');   // "RGB" names the "RGB " type
      uint32_t code = makeTypeCode(type.c_str());
      // The map must already exist under the padded type and the given name. Otherwise the current
      // map of that type stays unchanged.
      if (scene_.findMap(code, arguments[1]) == nullptr) result = kCommandBadArguments;
      else scene_.currentMaps[code] = arguments[1];
    }
  } else if (name == "SETLAYER") {
    // SETLAYER "1 3": the foreground layers, the first being the primary layer; an empty list is refused.
    std::vector<int32_t> layers;
    // The whole list is one argument. Through evaluateCommand, SETLAYER "1 3" arrives as the
    // single token "1 3" because the quotes group it.
    if (arguments.size() != 1 || !parseLayers(arguments[0], scene_.layerCount, &layers) || layers.empty()) {
      result = kCommandBadArguments;
    } else {
      scene_.foregroundLayers = layers;
      // This keeps foreground and background disjoint. With background {2, 3}, SETLAYER "1 3"
      // leaves foreground {1, 3} and background {2}. The filter runs after the new foreground is
      // stored.
      auto& background = scene_.backgroundLayers;
      background.erase(std::remove_if(background.begin(), background.end(),
                                      [&](int32_t l) { return scene_.isForeground(l); }),
                       background.end());
    }
  } else if (name == "SETBLAYER") {
    // SETBLAYER "2": the background layers; an empty list clears them.
    std::vector<int32_t> layers;
    if (arguments.size() != 1 || !parseLayers(arguments[0], scene_.layerCount, &layers)) {
      result = kCommandBadArguments;
    } else {
      // The foreground takes precedence: with foreground {1}, SETBLAYER "1 2" sets the background
      // to {2}.
      layers.erase(std::remove_if(layers.begin(), layers.end(), [&](int32_t l) { return scene_.isForeground(l); }),
                   layers.end());
      scene_.backgroundLayers = layers;
    }
  } else {
    result = kCommandUnknown;
  }
  record.result = result;
  // Refused and busy runs are appended too, so commands holds one record per call that reached
  // this method.
  commands.push_back(record);
  return result;
}

}  // namespace modeler
