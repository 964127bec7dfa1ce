// velmarond-cli: the terminal front end over the engines.

#include <algorithm>
#include <iostream>

#include "cli/CliCommand.h"

namespace velmarond::cli {

// A function-local static, created on its first call, so it exists whenever it is first reached,
// whatever the order of static initialisation across files.
CliRegistry& CliRegistry::Instance() {
  static CliRegistry registry;
  return registry;
}

// Entries is re-sorted by name after every addition, which keeps the overview in alphabetical
// order. Because Entries is a vector, a pointer from Find is only valid until the next Add.
void CliRegistry::Add(CliCommand command) {
  Entries.push_back(std::move(command));
  std::sort(Entries.begin(), Entries.end(),
            [](const CliCommand& a, const CliCommand& b) { return a.Name < b.Name; });
}

// Linear search by exact name. Returns nullptr when no entry matches.
const CliCommand* CliRegistry::Find(std::string_view name) const {
  for (const auto& entry : Entries) {
    if (entry.Name == name) return &entry;
  }
  return nullptr;
}

int ReportError(std::string_view message) {
  std::cerr << "velmarond-cli: " << message << '\n';
  return ExitFailure;
}

// Prints the same message form as ReportError, but returns the usage exit code instead of the
// failure code.
int ReportBadUsage(std::string_view message) {
  std::cerr << "velmarond-cli: " << message << '\n';
  return ExitUsage;
}

std::string_view CliVersion() { return "velmarond-cli 0.1"; }

// An empty problem prints only the usage line.
int ReportUsage(const CliCommand& command, std::string_view problem) {
  if (!problem.empty()) std::cerr << "velmarond-cli " << command.Name << ": " << problem << '\n';
  std::cerr << "usage: velmarond-cli " << command.Usage << '\n';
  return ExitUsage;
}

namespace {

// column is the length of the longest verb name, and every name is padded to column + 2. With
// "help" and "vrec-tcmu", help is followed by 7 spaces and vrec-tcmu by 2, so all summaries start
// in the same column.
void PrintOverview(std::ostream& out) {
  out << "usage: velmarond-cli VERB [ARGS...]\n\nverbs:\n";
  std::size_t column = 0;
  for (const auto& command : CliRegistry::Instance().Commands()) column = std::max(column, command.Name.size());
  for (const auto& command : CliRegistry::Instance().Commands()) {
    out << "  " << command.Name;
    for (std::size_t pad = command.Name.size(); pad < column + 2; ++pad) out << ' ';
    out << command.Summary << '\n';
  }
  out << "\n\"velmarond-cli help VERB\" shows a verb's arguments.\n";
}

int RunHelp(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintOverview(std::cout);
    return ExitSuccess;
  }
  const CliCommand* command = CliRegistry::Instance().Find(args.front());
  if (command == nullptr) return ReportError("unknown verb \"" + args.front() + "\"");
  std::cout << "usage: velmarond-cli " << command->Usage << '\n';
  if (!command->Help.empty()) std::cout << '\n' << command->Help << '\n';
  return ExitSuccess;
}

const CliRegistration helpVerb{{"help", "show the verbs, or one verb's arguments", "help [VERB]", RunHelp,
                                "Without a verb, lists the verbs; with one, explains its options."}};

}  // namespace
}  // namespace velmarond::cli

int main(int argc, char** argv) {
  using namespace velmarond::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--version") {
    std::cout << CliVersion() << '\n';
    return ExitSuccess;
  }
  if (args.empty() || args.front() == "--help" || args.front() == "-h") {
    // With no arguments at all, the overview goes to stderr and the exit code is a usage error.
    // With --help or -h, it goes to stdout and the command succeeds.
    PrintOverview(args.empty() ? std::cerr : std::cout);
    return args.empty() ? ExitUsage : ExitSuccess;
  }
  const CliCommand* command = CliRegistry::Instance().Find(args.front());
  if (command == nullptr) {
    // ReportError prints the message, but the code returned is the usage code.
    ReportError("unknown verb \"" + args.front() + "\" (try \"velmarond-cli help\")");
    return ExitUsage;
  }
  // Handlers receive only the arguments after the verb, so args[0] inside a command is its own
  // first argument.
  args.erase(args.begin());
  // "VERB --help" is what people type first; it answers like "help VERB" whatever the verb parses.
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) return RunHelp({command->Name});
  if (!args.empty() && args.front() == "--version") {
    std::cout << CliVersion() << '\n';
    return ExitSuccess;
  }
  // An exception that escapes a handler becomes an error message and the failure exit code,
  // instead of ending the process.
  try {
    return command->Run(args);
  } catch (const std::exception& e) {
    return ReportError(e.what());
  }
}
