#include "brix/cli/completion.h"

#include <cstdlib>
#include <cstring>
#include <readline/readline.h>
#include <string>
#include <vector>

#include "brix/cli/command-table.h"
#include "brix/stubs.h"

namespace {

const char file_name_breaks[] = " \t\n\"'*|;?><@";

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

char **run_completer(command_element *c, const char *start, const char *p, const char *word) {
  if (c->completer == complete_filename) {
    p = word;
    while (p > start && std::strchr(file_name_breaks, p[-1]) == nullptr)
      p--;
  } else if (c->completer == complete_location) {
    p = word;
    while (p > start && !is_blank(p[-1]))
      p--;
  }
  if (c->completer == nullptr)
    return nullptr;
  return c->completer(p, word);
}

}  // namespace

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

char **complete_location(const char *text, const char *word) { return symbol_completions(text, word); }

char **complete_command_word(const char *text, const char *word) {
  return complete_on_command_list(top_list, text, word);
}

char **complete_command_line(const char *text, const char *line, int point) {
  std::string copy(line, std::size_t(point));
  char *start = copy.data();
  const char *word = start + copy.size() - std::strlen(text);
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
    command_element *list = result_list ? *result_list->subcommands : top_list;
    return complete_on_command_list(list, p, word);
  }
  if (*p == '\0') {
    if (p > start && is_blank(p[-1])) {
      if (c->subcommands != nullptr)
        return complete_on_command_list(*c->subcommands, p, word);
      if (c->enum_words != nullptr)
        return complete_on_enum_words(c->enum_words, p, word);
      return run_completer(c, start, p, word);
    }
    const char *q = p;
    while (q > start && is_command_word_char(static_cast<unsigned char>(q[-1])))
      q--;
    return complete_on_command_list(result_list, q, word);
  }
  if (c->subcommands != nullptr && c->allow_unknown_words == 0)
    return nullptr;
  if (c->enum_words != nullptr)
    return complete_on_enum_words(c->enum_words, p, word);
  return run_completer(c, start, p, word);
}
