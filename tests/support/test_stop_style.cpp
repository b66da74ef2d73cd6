// The way a run is stopped with a message of the code's own, checked over the source tree: the
// message and the stop are one call (stop_with_message, stop_at_line, stop_with_stderr_message),
// never a print followed by stop_now, so that every such message also reaches the run's summary
// file. stop_now alone follows only a helper that prints where error_report prints.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source with the insides of comments, string and character literals blanked (newlines
// kept), so that a semicolon, brace or call name inside a message text or a comment is not code.
std::string stop_style_code_only(const std::string& s) {
  std::string out = s;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  while (i < n) {
    if (s.compare(i, 2, "//") == 0) {
      const std::size_t end = s.find('\n', i);
      blank(i, end == std::string::npos ? n : end);
      i = end == std::string::npos ? n : end;
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? n : end + 2;
      blank(i, stop);
      i = stop;
    } else if (s[i] == 'R' && i + 1 < n && s[i + 1] == '"' &&
               (i == 0 ||
                !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
      const std::size_t open = s.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = s.find(close, open);
      const std::size_t stop = end == std::string::npos ? n : end + close.size();
      blank(i + 2, stop - 1);
      i = stop;
    } else if (s[i] == '"' || s[i] == '\'') {
      const char quote = s[i];
      std::size_t k = i + 1;
      while (k < n && s[k] != quote && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
      blank(i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The 1-based line of offset `at` in `text`.
int stop_style_line_of(const std::string& text, std::size_t at) {
  int line = 1;
  for (std::size_t k = 0; k < at && k < text.size(); ++k)
    if (text[k] == '\n') ++line;
  return line;
}

// True when the statement `stmt` (code only, trimmed, without its semicolon) is a print, bare or
// as the branch of an if or else.
bool stop_style_is_print(std::string stmt, const std::regex& print_call) {
  static const std::regex leading_else(R"(^else\s+)");
  static const std::regex leading_label(R"(^(default|case\s+\w+(::\w+)*)\s*:\s*)");
  stmt = std::regex_replace(stmt, leading_label, "");
  stmt = std::regex_replace(stmt, leading_else, "");
  if (stmt.rfind("if", 0) == 0) {
    const std::size_t open = stmt.find('(');
    if (open == std::string::npos) return false;
    int depth = 0;
    std::size_t k = open;
    for (; k < stmt.size(); ++k) {
      if (stmt[k] == '(') ++depth;
      if (stmt[k] == ')' && --depth == 0) break;
    }
    if (k >= stmt.size()) return false;
    stmt = stmt.substr(k + 1);
    stmt.erase(0, stmt.find_first_not_of(" \t\n"));
  }
  return std::regex_search(stmt, print_call);
}

// The statement that ends with the semicolon at `semi` (code only), trimmed: from the previous
// semicolon, brace or label outside parentheses.
std::string stop_style_statement_ending_at(const std::string& code, std::size_t semi) {
  int depth = 0;
  std::size_t k = semi;
  while (k > 0) {
    const char c = code[k - 1];
    if (c == ')') ++depth;
    if (c == '(') --depth;
    if (depth == 0 && (c == ';' || c == '{' || c == '}')) break;
    --k;
  }
  std::string stmt = code.substr(k, semi - k);
  stmt.erase(0, stmt.find_first_not_of(" \t\n"));
  return stmt;
}

// Lines of `source` where the call `stop_call` matches directly follows a print that
// `print_call` matches: the statement before it is such a print, or the block just closed
// before it ends with one (an if and else that print in turn).
std::vector<int> stop_style_prints_then_calls(const std::string& source,
                                              const std::regex& stop_call,
                                              const std::regex& print_call) {
  const std::string code = stop_style_code_only(source);
  std::vector<int> lines;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), stop_call);
       it != std::sregex_iterator(); ++it) {
    std::size_t k = static_cast<std::size_t>(it->position());
    // `return stop_now();` stops as a statement of its own.
    const std::size_t word = code.rfind("return", k);
    if (word != std::string::npos && code.find_first_not_of(" \t\n", word + 6) == k) k = word;
    std::size_t p = code.find_last_not_of(" \t\n", k == 0 ? 0 : k - 1);
    if (p == std::string::npos || k == 0) continue;
    // The statement before the stop; through a block closed just before it, the block's last
    // statement, and so on back along an if-else chain.
    bool found = false;
    std::size_t end = p;
    while (!found && end != std::string::npos) {
      if (code[end] == ';') {
        found = stop_style_is_print(stop_style_statement_ending_at(code, end), print_call);
        break;
      }
      if (code[end] != '}') break;
      const std::size_t last = code.find_last_not_of(" \t\n", end - 1);
      if (last != std::string::npos && code[last] == ';')
        found = stop_style_is_print(stop_style_statement_ending_at(code, last), print_call);
      int depth = 0;
      std::size_t open = end;
      for (; open > 0; --open) {
        if (code[open] == '}') ++depth;
        if (code[open] == '{' && --depth == 0) break;
      }
      const std::size_t before = code.find_last_not_of(" \t\n", open == 0 ? 0 : open - 1);
      if (before == std::string::npos || before < 4 || code.compare(before - 3, 4, "else") != 0)
        break;
      end = code.find_last_not_of(" \t\n", before - 4);
    }
    if (found)
      lines.push_back(stop_style_line_of(source, static_cast<std::size_t>(it->position())));
  }
  return lines;
}

// Lines where stop_now() directly follows any print: the message and the stop are one call.
std::vector<int> stop_style_prints_then_stops(const std::string& source) {
  static const std::regex stop_call(R"(\bstop_now\s*\(\s*\)\s*;)");
  static const std::regex any_print(
      R"(^(std::)?(printf|fprintf|vprintf|vfprintf|fputs|puts|echo_message|error_print)\s*\()");
  return stop_style_prints_then_calls(source, stop_call, any_print);
}

// Lines where raise_own_message() directly follows a print to the console alone: a message left
// for the driver is printed with echo_message (or echo_stderr_message), which also writes it to
// the run's summary file.
std::vector<int> stop_style_console_prints_then_raises(const std::string& source) {
  static const std::regex raise_call(R"(\braise_own_message\s*\(\s*\)\s*;)");
  static const std::regex console_print(
      R"(^(std::)?(printf|fprintf|vprintf|vfprintf|fputs|puts)\s*\()");
  return stop_style_prints_then_calls(source, raise_call, console_print);
}

std::string stop_style_read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(StopStyle, FindsEveryPrintFollowedByStopNowAndNothingElse) {
  struct stop_style_case {
    const char* what;
    const char* source;
    std::vector<int> lines;
  };
  const stop_style_case cases[] = {
      {"a printf, then the stop",
       "void f() {\n  printf(\"Error: %d\\n\", 1);\n  stop_now();\n}\n",
       {3}},
      {"a message over several lines and calls",
       "void f() {\n  echo_message(\"a\\n\");\n  printf(\n      \"b %s\\n\",\n      x);\n"
       "  stop_now();\n}\n",
       {6}},
      {"a print to standard error",
       "void f() {\n  fputs(\"x\\n\", stderr);\n  stop_now();\n}\n",
       {3}},
      {"a semicolon and braces inside the message",
       "void f() {\n  printf(\"a; b { c } d;\\n\");\n  stop_now();\n}\n",
       {3}},
      {"a comment between the print and the stop",
       "void f() {\n  printf(\"a\\n\");\n  // stops here; the driver sees it\n  stop_now();\n}\n",
       {4}},
      {"the stop returned",
       "void f() {\n  if (x) {\n    printf(\"a\\n\");\n    return stop_now();\n"
       "  }\n}\n",
       {4}},
      {"an if and else that print in turn",
       "void f() {\n  if (a)\n    printf(\"a\\n\");\n  else\n    printf(\"b\\n\");\n  "
       "stop_now();\n}\n",
       {6}},
      {"an if and else in braces that print in turn",
       "void f() {\n  if (a) {\n    printf(\"a\\n\");\n  } else {\n    printf(\"b\\n\");\n  }\n"
       "  stop_now();\n}\n",
       {7}},
      {"the one-call style", "void f() {\n  stop_with_message(\"Error\\n\");\n  return;\n}\n", {}},
      {"a stop after a helper that echoes",
       "void f() {\n  raw_report_alloc_failure(\"x\");\n  stop_now();\n}\n",
       {}},
      {"a stop as the branch of a test",
       "void f() {\n  printf(\"progress\\n\");\n  if (!ok) stop_now();\n}\n",
       {}},
      {"a stop that opens its block", "void f() {\n  if (!ok) {\n    stop_now();\n  }\n}\n", {}},
      {"call names inside a message or a comment",
       "void f() {\n  // printf(\"x\");\n  g(\"printf(\\\"y\\\");\");\n  stop_now();\n}\n",
       {}},
      {"a print after a case label",
       "void f() {\n  switch (k) {\n    case got::bad:\n"
       "      printf(\"a\\n\");\n      stop_now();\n  }\n}\n",
       {5}},
      {"an if that prints, then an else in braces that prints",
       "void f() {\n  if (a)\n    printf(\"a\\n\");\n  else {\n    n = 1;\n    printf(\"b\\n\");\n "
       " }\n"
       "  stop_now();\n}\n",
       {8}},
      {"a block that does not print before the stop",
       "void f() {\n  if (a) {\n    printf(\"a\\n\");\n    n = 1;\n  }\n  stop_now();\n}\n",
       {}},
  };
  for (const stop_style_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stop_style_prints_then_stops(c.source), c.lines);
  }
}

TEST(StopStyle, NoSourceFilePrintsAMessageAndThenCallsStopNow) {
  const fs::path src = fs::path(TORVA_SOURCE_DIR) / "src";
  std::vector<std::string> found;
  int files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    ++files;
    for (int line : stop_style_prints_then_stops(stop_style_read(e.path())))
      found.push_back(fs::relative(e.path(), src).string() + ":" + std::to_string(line));
  }
  EXPECT_GT(files, 100);
  std::string listed;
  for (const std::string& f : found) listed += "\n  src/" + f;
  EXPECT_TRUE(found.empty())
      << "a message printed and then stop_now(): print and stop in one call (stop_with_message, "
         "stop_at_line or stop_with_stderr_message), so that the summary file records it:"
      << listed;
}

TEST(StopStyle, FindsAConsolePrintFollowedByRaiseOwnMessage) {
  struct raise_case {
    const char* what;
    const char* source;
    std::vector<int> lines;
  };
  const raise_case cases[] = {
      {"a printf, then the raise",
       "void f() {\n  printf(\"Error: %d\\n\", 1);\n  raise_own_message();\n}\n",
       {3}},
      {"a print to standard error, then the raise returned",
       "int f() {\n  if (bad) {\n    fprintf(stderr, \"x\\n\");\n    return raise_own_message();\n"
       "  }\n}\n",
       {4}},
      {"an if and else that print in turn",
       "void f() {\n  if (a)\n    printf(\"a\\n\");\n  else\n    puts(\"b\");\n  "
       "raise_own_message();\n}\n",
       {6}},
      {"the message echoed to the summary",
       "void f() {\n  echo_message(\"Error: %d\\n\", 1);\n  raise_own_message();\n}\n",
       {}},
      {"the message echoed to standard error and the summary",
       "void f() {\n  echo_stderr_message(\"Error\\n\");\n  raise_own_message();\n}\n",
       {}},
      {"a raise after a helper that echoes",
       "void f() {\n  name_counts(\"wind\");\n  raise_own_message();\n}\n",
       {}},
  };
  for (const raise_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stop_style_console_prints_then_raises(c.source), c.lines);
  }
}

TEST(StopStyle, NoSourceFilePrintsAMessageToTheConsoleAloneAndThenRaisesIt) {
  const fs::path src = fs::path(TORVA_SOURCE_DIR) / "src";
  std::string listed;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    for (int line : stop_style_console_prints_then_raises(stop_style_read(e.path())))
      listed += "\n  src/" + fs::relative(e.path(), src).string() + ":" + std::to_string(line);
  }
  EXPECT_EQ(listed, "")
      << "a message printed to the console and then raise_own_message(): print it with "
         "echo_message (or echo_stderr_message), so that the summary file records it";
}
