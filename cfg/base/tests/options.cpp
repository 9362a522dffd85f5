// The option store: argument vectors parsed, the default text, used marks
// and the list of options nobody used.
#include <gtest/gtest.h>

#include "cfg/base/option-parameter.h"

using cfg::OptionParameter;

namespace {

// Renders the store as "key=v1|v2;key2=;..." for compact comparison.
std::string dump(const OptionParameter &store) {
  std::string out;
  for (const auto &[key, item] : store.items()) {
    out += key + "=";
    bool first = true;
    for (const auto &v : item.getValueList()) {
      out += (first ? "" : "|") + v;
      first = false;
    }
    out += ";";
  }
  return out;
}

struct Case {
  std::vector<std::string> args;
  bool ok;
  std::string expected;
};

}  // namespace

TEST(OptionStore, ParsesArgumentVectors) {
  const Case cases[] = {
      {{"-v", "input.cfg"}, true, "v=input.cfg;"},
      {{"input.cfg", "-v"}, true, "#default=input.cfg;v=;"},
      {{"-x=1", "-x", "2"}, true, "x=1|2;"},
      {{"-I", "a", "-I", "b"}, true, "I=a|b;"},
      {{"-o=out.c"}, true, "o=out.c;"},
      {{"-o", "out.c"}, true, "o=out.c;"},
      {{"--help"}, true, "-help=;"},
      {{"-debug", "-lj"}, true, "debug=;lj=;"},
      // A lone dash stops the parse; what came before stays.
      {{"-a", "-", "-b"}, false, "a=;"},
      // Quoted values, also spread over arguments that still carry the quotes.
      {{"-s", "\"two", "words\""}, true, "s=two words;"},
      {{"-s", "\"\""}, true, "s=;"},
      {{"-o=\"x y.c\""}, true, "o=x y.c;"},
      {{"-s", "\"open"}, false, ""},
      // Each argument is one word: a blank inside it does not split it.
      {{"-s", "my file.cfg"}, true, "s=my file.cfg;"},
      {{"my config.cfg"}, true, "#default=my config.cfg;"},
      // The text after "=" is a value even when it starts with a dash.
      {{"-o=-weird"}, true, "o=-weird;"},
      {{"", "  "}, true, ""},
  };
  for (const Case &c : cases) {
    OptionParameter store;
    std::vector<const char *> argv{"prog"};
    for (const auto &a : c.args) argv.push_back(a.c_str());
    EXPECT_EQ(c.ok, store.parseParameters(static_cast<int>(argv.size()), argv.data(), nullptr))
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(c.expected, dump(store)) << ::testing::PrintToString(c.args);
  }
}

TEST(OptionStore, DefaultTextOnlyWithoutArguments) {
  OptionParameter store;
  const char *argv[] = {"prog"};
  EXPECT_TRUE(store.parseParameters(1, argv, "-h"));
  EXPECT_EQ("h=;", dump(store));
  EXPECT_EQ("prog", store.getProgramName());

  OptionParameter other;
  const char *argv2[] = {"prog", "a.cfg"};
  other.parseParameters(2, argv2, "-h");
  EXPECT_EQ("#default=a.cfg;", dump(other));
}

TEST(OptionStore, UsedMarksAndUnusedList) {
  OptionParameter store;
  const char *argv[] = {"prog", "a.cfg", "-zz", "-v"};
  store.parseParameters(4, argv, nullptr);
  EXPECT_FALSE(store.checkAllUsed());
  EXPECT_EQ("v", store.find("v").getKey());
  EXPECT_TRUE(store.find("nothing").getKey().empty());
  EXPECT_EQ("-#default \"a.cfg\" -zz", store.getUnusedParameters());
  store.find("zz");
  store.find("#default", false);
  EXPECT_FALSE(store.checkAllUsed());
  store.find("#default");
  EXPECT_TRUE(store.checkAllUsed());
}

TEST(OptionStore, ItemHelpers) {
  OptionParameter::OptionItem item("k");
  EXPECT_EQ("", item.getValues());
  EXPECT_TRUE(item.checkParameterCount(0, true));
  EXPECT_FALSE(item.checkParameterCount(0, false));
  item.addValue("a");
  item.addValue("b");
  EXPECT_EQ("a, b", item.getValues(", "));
  EXPECT_TRUE(item.checkParameterCount(2));
  OptionParameter::OptionItem none;
  EXPECT_FALSE(none.checkParameterCount(0, true));
}
