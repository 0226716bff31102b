// Reading configuration files: the home folder, the whole file, its words, and the quoted
// text form of a word list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/output.h"
#include "frontend/config.h"
#include "lib/util/argv.h"
#include "platform/host_files.h"
#include "platform/host_signals.h"

// An empty answer from host_home_dir counts as no home folder, so the caller gets null and not an
// empty text; any other result is a strdup copy that the caller frees.
char *home_dir() {
  const std::string home = host_home_dir();
  return home.empty() ? nullptr : strdup(home.c_str());
}

// Only "~" alone or "~" followed by '/' or '\\' is expanded, and the separator is written as '/':
// with home "/h", both "~/a" and "~\\a" give "/h/a". A null path gives null, and without a home
// folder the path is copied as it stands.
char *expand_home(const char *path) {
  if (!path) return nullptr;
  if (path[0] != '~') return strdup(path);
  const std::string home = host_home_dir();
  if (home.empty()) return strdup(path);
  if (path[1] == '\0') return strdup(home.c_str());
  if (path[1] == '/' || path[1] == '\\') return strdup((home + "/" + (path + 2)).c_str());
  return strdup(path);  // "~name": another user's folder is not looked up
}

namespace {

// A FIFO at start-up waits for its writer until a Ctrl-C or a stop request comes.
bool console_signal_since(void *start) {
  // Compares the current signal count with the count saved when the read began, so any signal
  // taken since then ends the wait.
  return host_signals_taken() != *static_cast<unsigned *>(start);
}

}  // namespace

char *file_read_all(const char *path) {
  std::string text;
  // The count is taken before the read so that only signals arriving during it end the wait; its
  // address is what console_signal_since receives.
  unsigned start = host_signals_taken();
  int error = 0;
  const int rc =
      host_read_whole(path, HOST_WHOLE_FILE_MAX, {console_signal_since, &start}, &text, &error);
  // Both failures give null: a failed read gets its own message, and any other nonzero code is
  // reported as a file that could not be opened.
  if (rc == HOST_FILE_READ_FAILED) {
    sim_printf("Failed to read file: %s - %s\n", path, host_read_error_text(error));
    return nullptr;
  }
  if (rc != 0) {
    sim_printf("Could not open file: %s - %s\n", path, host_read_error_text(error));
    return nullptr;
  }
  // The result is a malloc copy ending in a NUL byte, so the caller releases it with free.
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (!copy) {
    sim_printf("Failed to allocate memory while reading file %s\n", path);
    return nullptr;
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char escaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

// The words in order, or false for a text that ends inside a quote or after a backslash.
bool split_words(const char *text, std::string *words_out, int *count) {
  std::string word;
  bool in_word = false;
  *count = 0;
  auto finish = [&]() {
    // A word is kept only if it has characters: an empty pair of quotes marks a word but adds
    // nothing, so `a "" b` gives two words.
    if (in_word && !word.empty()) {
      // Each word is followed by a NUL byte, so string_tokenize can step from word to word with
      // strlen.
      words_out->append(word);
      words_out->push_back('\0');
      ++*count;
    }
    word.clear();
    in_word = false;
  };
  for (const char *p = text; *p; ++p) {
    const char c = *p;
    if (is_separator(c)) {
      finish();
    } else if (c == '\\') {
      // A backslash as the last character has nothing to escape, so the whole text is rejected.
      if (!p[1]) return false;
      word += escaped(*++p);
      in_word = true;
    } else if (c == '"') {
      in_word = true;
      for (++p;; ++p) {
        if (!*p) return false;
        if (*p == '"') break;
        if (*p == '\\') {
          if (!p[1]) return false;
          word += escaped(*++p);
        } else {
          word += *p;
        }
      }
    } else {
      word += c;
      in_word = true;
    }
  }
  finish();
  return true;
}

// These are the blank and escape characters that split_words acts on, plus ';' and the single
// quote.
bool needs_quotes(const char *w) { return std::strpbrk(w, "\\\"\n\r\t;' ") != nullptr; }

}  // namespace

// The outputs are set to 0 and null first, so every failure leaves them that way. A null text
// counts as empty and gives 0 words in an array of 64 null slots.
int string_tokenize(const char *text, int *count, char ***words) {
  *count = 0;
  *words = nullptr;
  std::string packed;
  int n = 0;
  bool ok;
  // split_words grows std::string objects, which throw bad_alloc when memory runs out; catching it
  // turns that into the same 1 and message as the other failures.
  try {
    ok = split_words(text ? text : "", &packed, &n);
  } catch (const std::bad_alloc &) {
    sim_printf("Allocation while tokenizing failed\n");
    return 1;
  }
  if (!ok) {
    sim_printf("Could not tokenize: %s\n", text);
    return 1;
  }
  // Room for 64 words at first, doubled whenever it is full.
  size_t capacity = 64;
  while (capacity < static_cast<size_t>(n)) capacity *= 2;
  // calloc leaves the slots after the last word null. For 100 words the loop above raises the
  // capacity to 128.
  char **array = static_cast<char **>(std::calloc(capacity, sizeof(char *)));
  if (!array) {
    sim_printf("Allocation while tokenizing failed\n");
    return 1;
  }
  const char *p = packed.data();
  for (int i = 0; i < n; ++i) {
    array[i] = strdup(p);
    if (!array[i]) {
      // The i words copied so far are freed together with the array, so a failed copy leaves
      // nothing allocated.
      argv_free(i, array);
      sim_printf("Allocation while tokenizing failed\n");
      return 1;
    }
    p += std::strlen(p) + 1;
  }
  *count = n;
  *words = array;
  return 0;
}

// For the words [a b] and [x] the result is "a b" in quotes, then a blank, then x. Tab, newline,
// carriage return, quote and backslash are written as the escapes that split_words turns back into
// them. A null word is written as an empty one.
char *argv_join_quoted(int count, char *const *words) {
  std::string out;
  try {
    for (int i = 0; i < count; ++i) {
      if (i) out += ' ';
      const char *w = words[i] ? words[i] : "";
      if (!needs_quotes(w)) {
        out += w;
        continue;
      }
      out += '"';
      for (const char *p = w; *p; ++p) {
        switch (*p) {
          case '\t': out += "\\t"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          default: out += *p; break;
        }
      }
      out += '"';
    }
  } catch (const std::bad_alloc &) {
    // The partial text is dropped; a failing strdup below also gives null.
    return nullptr;
  }
  return strdup(out.c_str());
}
