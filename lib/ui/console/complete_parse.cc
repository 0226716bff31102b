// complete::parse: a Tcl parser that accepts unfinished commands, for completion.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "lib/ui/console/cmd.h"
#include "lib/ui/console/complete.h"

namespace {

// Marks that no unfinished command substitution was seen.
constexpr size_t kNone = static_cast<size_t>(-1);

// A token of the result: "simple-word", "word", "undefined" (a {*} expansion), "text", "bs",
// "variable" or "command", with its components in parts; offsets stay in bytes until token_object
// converts them.
struct ptoken {
  const char *type;
  size_t start;
  size_t end;  // exclusive, in bytes
  std::vector<ptoken> parts;
};

// start and end bound the command's own text; next is where the following command's parse begins,
// which is past a newline or semicolon but on a closing bracket.
struct pcommand {
  size_t start = 0;
  size_t end = 0;
  size_t next = 0;
  bool at_end = false;  // the command ran to the end of the text
  std::vector<ptoken> words;
};

// Which terminator ends a run of parts: a word separator, the closing quote, or the closing
// parenthesis of an array index.
enum class until { bare, quote, index };

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
// strchr also matches the terminating NUL, so the && c keeps '\0' from counting as a hex digit.
bool is_hex(char c) { return std::strchr("0123456789abcdefABCDEF", c) && c; }

// Never fails: an unclosed brace, quote, bracket or index simply runs to the end of the text. It
// holds a reference to the text, so the string must outlive the parser.
class tolerant_parser {
 public:
  explicit tolerant_parser(const std::string &text) : s_(text), n_(text.size()) {}

  // The outermost command substitution that runs to the end of the text.
  size_t unfinished_bracket = kNone;

  // Reads one word per iteration; a newline or semicolon ends the command and is consumed, while a
  // nested ']' is left at next so parse_bracket can see it.
  pcommand parse_command(size_t pos, bool nested) {
    pcommand cmd;
    pos = skip_command_start(pos);
    cmd.start = pos;
    for (;;) {
      pos = skip_spaces(pos);
      if (pos >= n_) {
        cmd.end = n_;
        cmd.next = n_;
        cmd.at_end = true;
        return cmd;
      }
      const char c = s_[pos];
      if (c == '\n' || c == ';') {
        cmd.end = pos;
        cmd.next = pos + 1;
        return cmd;
      }
      if (nested && c == ']') {
        cmd.end = pos;
        cmd.next = pos;
        return cmd;
      }
      ptoken word;
      pos = parse_word(pos, nested, &word);
      cmd.words.push_back(std::move(word));
      if (pos < n_ && !ends_word(pos, nested)) {
        // Characters right after a closing brace or quote begin the next command.
        cmd.end = pos;
        cmd.next = pos;
        return cmd;
      }
    }
  }

 private:
  // Steps over one UTF-8 character; a step that does not advance or would pass the end falls back
  // to one byte, so every loop keeps moving.
  size_t next_char(size_t i) const {
    if (i >= n_) return n_;
    const size_t j = static_cast<size_t>(Tcl_UtfNext(s_.c_str() + i) - s_.c_str());
    return j > i && j <= n_ ? j : i + 1;
  }

  bool backslash_newline(size_t i) const {
    return i + 1 < n_ && s_[i] == '\\' && s_[i + 1] == '\n';
  }

  // A backslash-newline and the spaces and tabs after it count as a single separator.
  size_t skip_backslash_newline(size_t i) const {
    i += 2;
    while (i < n_ && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    return i;
  }

  // Precondition: i < n_, since s_[i] is read before any bounds check.
  bool ends_word(size_t i, bool nested) const {
    const char c = s_[i];
    return is_space(c) || c == '\n' || c == ';' || (nested && c == ']') || backslash_newline(i);
  }

  size_t skip_spaces(size_t i) const {
    for (;;) {
      while (i < n_ && is_space(s_[i])) ++i;
      if (backslash_newline(i)) {
        i = skip_backslash_newline(i);
        continue;
      }
      return i;
    }
  }

  // White space, empty commands and comments before a command.
  size_t skip_command_start(size_t i) const {
    for (;;) {
      while (i < n_ && (is_space(s_[i]) || s_[i] == '\n' || s_[i] == ';')) ++i;
      if (backslash_newline(i)) {
        i = skip_backslash_newline(i);
        continue;
      }
      // A comment runs to the newline; a backslash skips the next character, so a
      // backslash-newline carries the comment onto the next line.
      if (i < n_ && s_[i] == '#') {
        while (i < n_ && s_[i] != '\n') i = s_[i] == '\\' ? next_char(i + 1) : i + 1;
        continue;
      }
      return i;
    }
  }

  size_t backslash_length(size_t i) const {
    if (i + 1 >= n_) return 1;
    const char c = s_[i + 1];
    size_t j = i + 2;
    auto digits = [&](size_t max, bool (*ok)(char)) {
      size_t k = 0;
      while (k < max && j < n_ && ok(s_[j])) ++j, ++k;
    };
    switch (c) {
      case '\n': return skip_backslash_newline(i) - i;
      case 'x': digits(2, is_hex); break;
      case 'u': digits(4, is_hex); break;
      case 'U': digits(8, is_hex); break;
      default:
        if (c >= '0' && c <= '7') {
          digits(2, [](char d) { return d >= '0' && d <= '7'; });
        } else {
          j = next_char(i + 1);
        }
    }
    return j - i;
  }

  // {*} counts as expansion only when a word follows it directly, so a bare "{*}" is parsed as a
  // braced word; an expansion keeps only the inner word's parts.
  size_t parse_word(size_t pos, bool nested, ptoken *w) {
    if (s_.compare(pos, 3, "{*}") == 0 && pos + 3 < n_ && !ends_word(pos + 3, nested)) {
      ptoken inner;
      const size_t end = parse_word(pos + 3, nested, &inner);
      *w = ptoken{"undefined", pos, end, std::move(inner.parts)};
      return end;
    }
    if (s_[pos] == '{') return parse_braced(pos, w);
    // A closed quoted word includes its closing quote; an unclosed one runs to n_.
    if (s_[pos] == '"') {
      size_t end = 0;
      std::vector<ptoken> parts = parse_parts(pos + 1, until::quote, nested, &end);
      const bool closed = end < n_;
      const char *type =
          parts.size() == 1 && std::strcmp(parts[0].type, "text") == 0 ? "simple-word" : "word";
      *w = ptoken{type, pos, closed ? end + 1 : n_, std::move(parts)};
      return w->end;
    }
    size_t end = 0;
    std::vector<ptoken> parts = parse_parts(pos, until::bare, nested, &end);
    const char *type =
        parts.size() == 1 && std::strcmp(parts[0].type, "text") == 0 ? "simple-word" : "word";
    *w = ptoken{type, pos, end, std::move(parts)};
    return end;
  }

  // A missing closing brace lets the word run to the end of the text.
  size_t parse_braced(size_t pos, ptoken *w) {
    // Braces suppress substitution: only a backslash-newline becomes a "bs" part, and any other
    // backslash skips the escaped character so that an escaped brace leaves depth unchanged.
    std::vector<ptoken> parts;
    size_t i = pos + 1, text_start = i;
    int depth = 1;
    while (i < n_) {
      const char c = s_[i];
      if (c == '\\') {
        if (backslash_newline(i)) {
          if (i > text_start) parts.push_back(ptoken{"text", text_start, i, {}});
          const size_t e = skip_backslash_newline(i);
          parts.push_back(ptoken{"bs", i, e, {}});
          i = text_start = e;
          continue;
        }
        i = next_char(i + 1);
        continue;
      }
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) break;
      i = next_char(i);
    }
    const bool closed = i < n_;
    // An empty "{}" still gets one empty text part, which makes it a simple-word.
    if (i > text_start || parts.empty()) parts.push_back(ptoken{"text", text_start, i, {}});
    const char *type =
        parts.size() == 1 && std::strcmp(parts[0].type, "text") == 0 ? "simple-word" : "word";
    *w = ptoken{type, pos, closed ? i + 1 : n_, std::move(parts)};
    return w->end;
  }

  // *end receives the index of the terminator, or n_ when the text ran out first.
  std::vector<ptoken> parse_parts(size_t pos, until mode, bool nested, size_t *end) {
    std::vector<ptoken> parts;
    size_t i = pos, text_start = pos;
    auto flush = [&] {
      if (i > text_start) parts.push_back(ptoken{"text", text_start, i, {}});
    };
    while (i < n_) {
      const char c = s_[i];
      if (mode == until::bare && ends_word(i, nested)) break;
      if (mode == until::quote && c == '"') break;
      if (mode == until::index && c == ')') break;
      if (c == '\\') {
        flush();
        const size_t e = i + backslash_length(i);
        parts.push_back(ptoken{"bs", i, e, {}});
        i = text_start = e;
        continue;
      }
      if (c == '$') {
        ptoken v;
        if (parse_variable(i, nested, &v)) {
          flush();
          i = text_start = v.end;
          parts.push_back(std::move(v));
          continue;
        }
        ++i;  // a lone "$" is text
        continue;
      }
      // parse_bracket returns the index just past the matching ']', or n_ when the substitution is
      // unfinished.
      if (c == '[') {
        flush();
        const size_t e = parse_bracket(i);
        parts.push_back(ptoken{"command", i, e, {}});
        i = text_start = e;
        continue;
      }
      i = next_char(i);
    }
    flush();
    *end = i;
    return parts;
  }

  // Bytes of 0x80 and above are accepted, so UTF-8 letters can appear in variable names.
  bool name_char(size_t i) const {
    const unsigned char c = static_cast<unsigned char>(s_[i]);
    return std::isalnum(c) || c == '_' || c >= 0x80;
  }

  // Returns false when no name follows the "$", and the caller then treats it as text. For
  // "$a(x$y)" the parts are text "a", text "x" and variable "$y", and the token ends just past
  // ')'.
  bool parse_variable(size_t i, bool nested, ptoken *v) {
    size_t j = i + 1;
    // ${name} runs to the first closing brace without any substitution; a missing brace runs to
    // n_.
    if (j < n_ && s_[j] == '{') {
      size_t k = j + 1;
      while (k < n_ && s_[k] != '}') ++k;
      *v = ptoken{"variable", i, k < n_ ? k + 1 : n_, {ptoken{"text", j + 1, k, {}}}};
      return true;
    }
    while (j < n_) {
      if (name_char(j)) {
        j = next_char(j);
      } else if (s_[j] == ':' && j + 1 < n_ && s_[j + 1] == ':') {
        // Two colons start a namespace separator, and any further colons in that run are absorbed
        // into it.
        j += 2;
        while (j < n_ && s_[j] == ':') ++j;
      } else {
        break;
      }
    }
    if (j == i + 1) return false;
    *v = ptoken{"variable", i, j, {ptoken{"text", i + 1, j, {}}}};
    if (j < n_ && s_[j] == '(') {
      size_t end = 0;
      std::vector<ptoken> index = parse_parts(j + 1, until::index, nested, &end);
      // An empty index such as "$a()" still gets one empty text part.
      if (index.empty()) index.push_back(ptoken{"text", j + 1, end, {}});
      for (ptoken &t : index) v->parts.push_back(std::move(t));
      v->end = end < n_ ? end + 1 : n_;
    }
    return true;
  }

  // Each nested command is parsed in turn until one stops at ']'. Because inner substitutions
  // return first and the smallest offset wins, unfinished_bracket ends up holding the outermost
  // unclosed '['.
  size_t parse_bracket(size_t i) {
    size_t pos = i + 1;
    for (;;) {
      pcommand cmd = parse_command(pos, true);
      if (cmd.at_end) {
        if (unfinished_bracket == kNone || i < unfinished_bracket) unfinished_bracket = i;
        return n_;
      }
      pos = cmd.next;
      if (pos < n_ && s_[pos] == ']') return pos + 1;
    }
  }

  const std::string &s_;
  size_t n_;
};

// Byte offsets to character offsets.
class char_offsets {
 public:
  // at_[b] is the index of the character that contains byte b, and at_[size] is the character
  // count. For "aé b" this gives 0,1,1,2,3 and then 4.
  explicit char_offsets(const std::string &s) : at_(s.size() + 1, 0) {
    size_t i = 0, k = 0;
    while (i < s.size()) {
      size_t j = static_cast<size_t>(Tcl_UtfNext(s.c_str() + i) - s.c_str());
      if (j <= i || j > s.size()) j = i + 1;
      for (size_t b = i; b < j; ++b) at_[b] = k;
      ++k;
      i = j;
    }
    at_[s.size()] = k;
  }
  int operator()(size_t byte) const { return static_cast<int>(at_[byte]); }

 private:
  std::vector<size_t> at_;
};

// Builds {type text start end {parts}} recursively, with the offsets converted to characters.
Tcl_Obj *token_object(const std::string &s, const char_offsets &chars, const ptoken &t) {
  Tcl_Obj *parts = Tcl_NewListObj(0, nullptr);
  for (const ptoken &p : t.parts)
    Tcl_ListObjAppendElement(nullptr, parts, token_object(s, chars, p));
  Tcl_Obj *items[5] = {Tcl_NewStringObj(t.type, -1),
                       Tcl_NewStringObj(s.c_str() + t.start, static_cast<int>(t.end - t.start)),
                       Tcl_NewIntObj(chars(t.start)), Tcl_NewIntObj(chars(t.end)), parts};
  return Tcl_NewListObj(5, items);
}

int cmd_complete_parse(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                       Tcl_Obj *const objv[], tclsh *) {
  // Exactly one argument must follow the command's own words.
  if (objc - depth - 1 != 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "string");
    return TCL_ERROR;
  }
  int length = 0;
  const char *text = Tcl_GetStringFromObj(objv[depth + 1], &length);
  Tcl_SetObjResult(interp, complete_parse(text, length));
  return TCL_OK;
}

cmd_drv complete_parse_cmd = [] {
  cmd_drv d{};
  d.node.name = "complete::parse";
  d.node.handler = cmd_complete_parse;
  // With CMD_NO_GLOBAL_ALIAS the command gets no global alias, renaming or completion rules.
  d.flags = CMD_NO_GLOBAL_ALIAS;
  return d;
}();

}  // namespace

Tcl_Obj *complete_parse(const char *text, int length) {
  // A negative length means the text is NUL-terminated.
  const std::string s(text, static_cast<size_t>(length < 0 ? std::strlen(text) : length));
  size_t base = 0;
  pcommand last;
  // Each pass parses the top-level commands from base up to the one that reaches the end. If an
  // unfinished '[' lies inside that last command, the next pass restarts just after it. For "set a
  // [llength [li" the passes start at 0, 7 and 16, so the final command is "li".
  for (;;) {
    tolerant_parser parser(s);
    size_t pos = base;
    for (;;) {
      last = parser.parse_command(pos, false);
      if (last.at_end) break;
      pos = last.next;
    }
    // The innermost unfinished command substitution is the command being typed.
    if (parser.unfinished_bracket == kNone || parser.unfinished_bracket < last.start) break;
    base = parser.unfinished_bracket + 1;
  }
  // The conversion covers the whole text, so the offsets count from its start rather than from
  // base.
  const char_offsets chars(s);
  Tcl_Obj *tokens = Tcl_NewListObj(0, nullptr);
  for (const ptoken &w : last.words)
    Tcl_ListObjAppendElement(nullptr, tokens, token_object(s, chars, w));
  Tcl_Obj *items[4] = {
      Tcl_NewStringObj(s.c_str() + last.start, static_cast<int>(last.end - last.start)),
      Tcl_NewIntObj(chars(last.start)), Tcl_NewIntObj(chars(last.end)), tokens};
  return Tcl_NewListObj(4, items);
}

// Adds the descriptor to the registration list; calling this a second time would register the same
// command twice.
void cmd_complete_parse_init() { console_register_command(&complete_parse_cmd); }
