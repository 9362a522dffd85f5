// Completion of command lines: candidates from the command tables, the
// enumerated settings, file names and locations, and the line editor's hook.
#include "brix/cli/completion.h"

#include <cstdlib>
#include <cstring>
#include <readline/readline.h>
#include <string>
#include <vector>

#include "brix/cli/command-table.h"
#include "brix/modules.h"

namespace {

// Command names contain '-', so it is not a break inside them; ':' is not
// a file-name break (drive letters), '@' is.
const char word_breaks[] = " \t\n`\"'!@#$%^&*()+=|~}{[];:?/>.<,-";
const char command_word_breaks[] = " \t\n`\"'!@#$%^&*()+=|~}{[];:?/>.<,";
const char file_name_breaks[] = " \t\n\"'*|;?><@";
// Not the double quote: expressions use it for strings.
const char quote_characters[] = "'";

// A match rewritten to start where the line editor will replace: at WORD.
char *shape(const char *match, const char *text, const char *word) {
  std::string result;
  if (word == text) {
    result = match;
  } else if (word > text) {
    std::size_t skip = std::size_t(word - text);
    result = std::strlen(match) > skip ? match + skip : "";
  } else {
    result.assign(word, std::size_t(text - word));
    result += match;
  }
  char *copy = static_cast<char *>(std::malloc(result.size() + 1));
  std::memcpy(copy, result.c_str(), result.size() + 1);
  return copy;
}

char **finish(std::vector<char *> &matches) {
  if (matches.empty())
    return nullptr;
  auto **list = static_cast<char **>(std::malloc((matches.size() + 1) * sizeof(char *)));
  for (std::size_t i = 0; i < matches.size(); i++)
    list[i] = matches[i];
  list[matches.size()] = nullptr;
  return list;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void use_breaks(const char *breaks) { rl_completer_word_break_characters = breaks; }

std::size_t list_length(char **list) {
  std::size_t n = 0;
  while (list != nullptr && list[n] != nullptr)
    n++;
  return n;
}

// Runs C's completer, first moving P back over the word the completer
// works on and choosing the word breaks the line editor should use.
char **run_completer(command_element *c, const char *start, const char *p, const char *word,
                     bool breaks_only) {
  if (c->completer == complete_filename) {
    p = word;
    while (p > start && std::strchr(file_name_breaks, p[-1]) == nullptr)
      p--;
    use_breaks(file_name_breaks);
  } else if (c->completer == complete_location) {
    p = word;
    while (p > start && !is_blank(p[-1]))
      p--;
  }
  if (breaks_only || c->completer == nullptr)
    return nullptr;
  return c->completer(p, word);
}

// The decision of complete_command_line; with BREAKS_ONLY it stops once the
// word breaks are chosen, before any candidate is made.
char **complete_line(const char *text, const char *line, int point, bool breaks_only) {
  use_breaks(word_breaks);
  std::string copy(line, std::size_t(point));
  char *start = copy.data();
  std::size_t text_length = std::strlen(text);
  const char *word = start + copy.size() - (text_length <= copy.size() ? text_length : copy.size());
  char *p = start;
  command_element *result_list = nullptr;
  command_element *c = CMD_LIST_AMBIGUOUS;
  if (point != 0)
    c = find_command_quiet(&p, top_list, &result_list, 1);
  while (is_blank(*p))
    p++;
  if (c == nullptr)
    return nullptr;
  if (c == CMD_LIST_AMBIGUOUS) {
    const char *q = p;
    while (*q && is_command_word_char(static_cast<unsigned char>(*q)))
      q++;
    if (*q)
      return nullptr;
    use_breaks(command_word_breaks);
    if (breaks_only)
      return nullptr;
    command_element *list = result_list ? *result_list->subcommands : top_list;
    return complete_on_command_list(list, p, word);
  }
  if (*p == '\0') {
    if (p > start && is_blank(p[-1])) {
      if (c->subcommands != nullptr || c->enum_words != nullptr) {
        use_breaks(command_word_breaks);
        if (breaks_only)
          return nullptr;
        if (c->subcommands != nullptr)
          return complete_on_command_list(*c->subcommands, p, word);
        return complete_on_enum_words(c->enum_words, p, word);
      }
      return run_completer(c, start, p, word, breaks_only);
    }
    const char *q = p;
    while (q > start && is_command_word_char(static_cast<unsigned char>(q[-1])))
      q--;
    use_breaks(command_word_breaks);
    if (breaks_only)
      return nullptr;
    return complete_on_command_list(result_list, q, word);
  }
  if (c->subcommands != nullptr && c->allow_unknown_words == 0)
    return nullptr;
  if (c->enum_words != nullptr) {
    if (breaks_only)
      return nullptr;
    return complete_on_enum_words(c->enum_words, p, word);
  }
  return run_completer(c, start, p, word, breaks_only);
}

// The line editor asks for the breaks before it splits off the word to
// complete, so the choice for this line is made first, without candidates.
char *word_break_hook() {
  complete_line("", rl_line_buffer, rl_point, true);
  return const_cast<char *>(rl_completer_word_break_characters);
}

// The list made on state 0 and the position of the next candidate.
char **cached_list;
std::size_t cached_next;

}  // namespace

const char *completer_word_breaks() { return word_breaks; }

const char *completer_quote_characters() { return quote_characters; }

char **complete_on_command_list(command_element *list, const char *text, const char *word) {
  std::vector<char *> matches;
  std::size_t length = std::strlen(text);
  for (command_element *c = list; c != nullptr; c = c->next)
    if (!c->abbrev_only && (c->dispatch != nullptr || c->subcommands != nullptr) &&
        std::strncmp(c->name, text, length) == 0)
      matches.push_back(shape(c->name, text, word));
  return finish(matches);
}

char **complete_on_enum_words(const char *const *words, const char *text, const char *word) {
  std::vector<char *> matches;
  std::size_t length = std::strlen(text);
  for (int i = 0; words[i] != nullptr; i++)
    if (std::strncmp(words[i], text, length) == 0)
      matches.push_back(shape(words[i], text, word));
  return finish(matches);
}

char **no_completion(const char *, const char *) { return nullptr; }

char **complete_filename(const char *text, const char *word) {
  // The editor marks directories and quotes names as file names.
  rl_filename_completion_desired = 1;
  std::vector<char *> matches;
  for (int state = 0;; state++) {
    char *name = rl_filename_completion_function(text, state);
    if (name == nullptr)
      break;
    std::size_t n = std::strlen(name);
    if (n > 0 && name[n - 1] == '~') {
      std::free(name);
      continue;
    }
    matches.push_back(shape(name, text, word));
    std::free(name);
  }
  char **list = finish(matches);
  if (list == nullptr) {
    list = static_cast<char **>(std::malloc(sizeof(char *)));
    list[0] = nullptr;
  }
  return list;
}

char **complete_location(const char *text, const char *word) {
  bool quoted = text[0] == '\'' || text[0] == '"';
  const char *colon = nullptr;
  const char *symbol_start = text;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == '\\' && p[1] == '\'') {
      p++;
      continue;
    }
    if (*p == '\'' || *p == '"') {
      char quote = *p;
      const char *q = p + 1;
      while (*q != '\0' && *q != quote) {
        if (*q == '\\' && q[1] == quote)
          q++;
        q++;
      }
      if (*q == '\0')
        break;
      p = q;
      continue;
    }
    if (*p == ':') {
      // A drive letter: the colon as the second character (third when
      // quoted).
      if (p - text == (quoted ? 2 : 1))
        continue;
      if (colon == nullptr) {
        colon = p;
        symbol_start = p + 1;
      }
      continue;
    }
    if (std::strchr(word_breaks, *p) != nullptr)
      symbol_start = p + 1;
  }
  const char *unquoted = quoted ? text + 1 : text;
  char **symbols = nullptr;
  char **files = nullptr;
  if (colon != nullptr) {
    std::string file(unquoted, colon > unquoted ? std::size_t(colon - unquoted) : 0);
    while (!file.empty() && (file.back() == ':' || file.back() == '\'' || file.back() == '"'))
      file.pop_back();
    symbols = file_symbol_completions(symbol_start, word, file.c_str());
  } else {
    symbols = symbol_completions(symbol_start, word);
    if (std::strpbrk(unquoted, file_name_breaks) == nullptr)
      // Unshaped: they are moved to the word below when only files match.
      files = source_file_completions(unquoted, unquoted);
  }
  std::size_t n_symbols = list_length(symbols);
  std::size_t n_files = list_length(files);
  if (n_symbols > 0 && n_files > 0) {
    symbols = static_cast<char **>(std::realloc(symbols, (n_symbols + n_files + 1) * sizeof(char *)));
    std::memcpy(symbols + n_symbols, files, (n_files + 1) * sizeof(char *));
    std::free(files);
    return symbols;
  }
  if (n_files > 0) {
    std::free(symbols);
    // File names come shaped to the text: move them to start at the word.
    if (word > unquoted) {
      std::size_t skip = std::size_t(word - unquoted);
      for (std::size_t i = 0; i < n_files; i++) {
        std::size_t length = std::strlen(files[i]);
        std::memmove(files[i], files[i] + (skip < length ? skip : length),
                     length - (skip < length ? skip : length) + 1);
      }
    }
    return files;
  }
  std::free(files);
  if (n_symbols > 0)
    return symbols;
  std::free(symbols);
  return symbol_completions(text, word);
}

char **complete_command_word(const char *text, const char *word) {
  return complete_on_command_list(top_list, text, word);
}

char **complete_command_line(const char *text, const char *line, int point) {
  return complete_line(text, line, point, false);
}

char *complete_candidate(const char *text, int state, const char *line, int point) {
  if (state == 0) {
    // The editor frees the strings it was given; only the array is ours.
    std::free(cached_list);
    cached_list = complete_command_line(text, line, point);
    cached_next = 0;
  }
  if (cached_list == nullptr || cached_list[cached_next] == nullptr)
    return nullptr;
  return cached_list[cached_next++];
}

char *complete_for_line_editor(const char *text, int state) {
  return complete_candidate(text, state, rl_line_buffer, rl_point);
}

const char *skip_quoted_word_custom(const char *text, const char *quotes, const char *breaks) {
  if (quotes == nullptr)
    quotes = quote_characters;
  if (breaks == nullptr)
    breaks = word_breaks;
  char quote = '\0';
  const char *p = text;
  for (; *p != '\0'; p++) {
    if (quote != '\0') {
      if (*p == quote)
        return p + 1;
    } else if (std::strchr(quotes, *p) != nullptr) {
      quote = *p;
    } else if (std::strchr(breaks, *p) != nullptr) {
      return p;
    }
  }
  return p;
}

const char *skip_quoted_word(const char *text) { return skip_quoted_word_custom(text, nullptr, nullptr); }

void install_line_editor_completion() {
  rl_completion_entry_function = complete_for_line_editor;
  rl_completion_word_break_hook = word_break_hook;
  rl_basic_word_break_characters = word_breaks;
  rl_completer_word_break_characters = word_breaks;
  rl_completer_quote_characters = quote_characters;
}
