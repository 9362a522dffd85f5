// The structure-information file and the typed reads over it, on a module
// held in memory: records, constants against symbols, members, byte order,
// buffer sizes and the line rules.
#include "cfg/chk/filecontainer.h"
#include "cfg/chk/framework.h"

#include "testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using rinzo::filecontainer;

// A module of one memory range and a few symbols.
class MemoryModule : public filecontainer {
 public:
  bool big_endian = false;
  std::uint32_t base = 0x1000;
  std::string memory = std::string(64, '\0');
  std::map<std::string, std::uint32_t> symbols;

  bool attach_module(const char *) override { return true; }
  bool change_endian(void *buffer, unsigned size) override {
    if (big_endian) std::reverse(static_cast<char *>(buffer), static_cast<char *>(buffer) + size);
    return true;
  }
  bool load_contents(void *buffer, std::uint32_t address, unsigned size) override {
    if (!is_mapped(address)) rinzo::unmapped_address();
    if (address - base + size > memory.size()) return false;
    std::memcpy(buffer, memory.data() + (address - base), size);
    return true;
  }
  std::uint32_t get_symbol_address(const char *name) override {
    auto it = symbols.find(name);
    return it == symbols.end() ? 0 : it->second;
  }
  const char *get_architecture() override { return "memory"; }
  bool is_mapped(std::uint32_t address) override {
    return address >= base && address - base <= memory.size();
  }
};

class StructureFile : public ::testing::Test {
 protected:
  void load(const std::string &text) { ASSERT_TRUE(module.attach_infofile(dir.write("info.chk", text).c_str())); }
  tesk_testing::ScratchDir dir;
  MemoryModule module;
};

TEST_F(StructureFile, RecordsAndQueries) {
  load("s_kernel_tinib_table,12,0\n"
       "sTMAX_TPRI,16,0\n"
       "stask_initialization_block::ipriority,4,8\n"
       "sdup,1,2\n"
       "sdup,3,4\n"
       "sshort,7\n"
       "sspace, 5,6\n"
       "swrap,4294967297,1\n"
       "snocomma\n"
       "dtask_1,MAIN_TASK\n"
       "dtask_2\n"
       "dtask_3,\n"
       "dcyclic_4,a,b,c\r\n");
  module.symbols["_kernel_tinib_table"] = 0x1000;
  using Info = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(module.get_variable_information("_kernel_tinib_table", 0), Info(0x1000, 12));
  // A constant is its record's first number, unless a symbol has its name.
  EXPECT_EQ(module.get_variable_information("TMAX_TPRI", 0), Info(16, 0));
  module.symbols["TMAX_TPRI"] = 0x1010;
  EXPECT_EQ(module.get_variable_information("TMAX_TPRI", 0), Info(0x1010, 16));
  EXPECT_EQ(module.get_variable_information("task_initialization_block::ipriority", 0x2000), Info(0x2008, 4));
  EXPECT_EQ(module.get_variable_information("unknown", 0), Info(0, 0));
  // The later of two records; a record without offset; a blank before a
  // number; digits accumulated in 32 bits.
  EXPECT_EQ(module.structures().at("dup").size, 3u);
  EXPECT_EQ(module.structures().at("dup").offset, 4u);
  EXPECT_EQ(module.structures().at("short").offset, 0u);
  EXPECT_EQ(module.structures().at("space").size, 0u);
  EXPECT_EQ(module.structures().at("wrap").size, 1u);
  EXPECT_EQ(module.structures().count("nocomma"), 0u);

  EXPECT_EQ(module.get_objectname(1, "task"), "MAIN_TASK");
  EXPECT_EQ(module.get_objectname(2, "task"), "");
  EXPECT_EQ(module.get_objectname(3, "task"), "");
  EXPECT_EQ(module.get_objectname(4, "cyclic"), "a,b,c");
  EXPECT_EQ(module.objectnames().count("task_2"), 0u);
}

TEST_F(StructureFile, LongLines) {
  // 300 characters: a piece of 254, parsed as a line, and one of 46.
  std::string line = "s" + std::string(253, 'n');
  line += "sX,5,6" + std::string(40, ' ');
  ASSERT_EQ(line.size(), 300u);
  // A line of exactly 254 characters is one line, not two: its newline
  // alone is no empty line (which would be an error), with or without a
  // carriage return, which is no part of the line either.
  std::string exact = "sY,1,2" + std::string(248, '0');
  std::string crlf = "dtask_9," + std::string(246, 'N');
  std::string cr_last = "dtask_8," + std::string(245, 'M');
  load(line + "\n" + exact + "\nsZ,7,8\n" + exact + "\r\n" + crlf + "\r\n" + cr_last + "\r\nsW,3,4\n");
  EXPECT_EQ(module.structures().at("X").size, 5u);
  EXPECT_EQ(module.structures().at("X").offset, 6u);
  EXPECT_EQ(module.structures().at("Y").size, 1u);
  EXPECT_EQ(module.structures().at("Z").size, 7u);
  EXPECT_EQ(module.get_objectname(9, "task"), std::string(246, 'N'));
  EXPECT_EQ(module.get_objectname(8, "task"), std::string(245, 'M'));
  EXPECT_EQ(module.structures().at("W").size, 3u);
}

TEST_F(StructureFile, TypedReads) {
  load("scount,4,0\nsmember,2,4\nsbyte,1,1\nsoffset,4,8\nsmissing,4,0\nsfar,4,0\n");
  module.symbols = {{"count", 0x1000}, {"offset", 0x1000}, {"byte", 0x1000}, {"far", 0x5000}};
  module.memory.replace(0, 6, std::string("\x01\x02\x03\x04\x01\x02", 6));
  module.memory.replace(8, 4, "\x11\x22\x33\x44");

  std::uint32_t v = 0xdeadbeef;
  ASSERT_TRUE(module.load_variable(&v, 4, "count"));
  EXPECT_EQ(v, 0x04030201u);
  ASSERT_TRUE(module.load_variable(&v, 4, "offset"));
  EXPECT_EQ(v, 0x44332211u);
  // A member of a block; a smaller field read into a cleared buffer puts
  // its bytes first.
  v = 0;
  ASSERT_TRUE(module.load_variable(&v, 4, 0x1000, "member"));
  EXPECT_EQ(v, 0x0201u);
  module.big_endian = true;
  v = 0;
  ASSERT_TRUE(module.load_variable(&v, 4, 0x1000, "member"));
  EXPECT_EQ(v, 0x0102u);
  ASSERT_TRUE(module.load_variable(&v, 4, "count"));
  EXPECT_EQ(v, 0x01020304u);
  // The symbol form clears the rest of a larger buffer; the member form
  // leaves it to its callers.
  v = 0xffffffff;
  ASSERT_TRUE(module.load_variable(&v, 4, "byte"));
  EXPECT_EQ(v, 2u);
  v = 0xffffff00;
  ASSERT_TRUE(module.load_variable(&v, 4, 0x1000, "byte"));
  EXPECT_EQ(v, 0xffffff02u);

  // Too small a buffer, an unknown name, an unknown symbol: false, the
  // buffer untouched.
  std::uint16_t small = 0x7777;
  EXPECT_FALSE(module.load_variable(&small, 2, "count"));
  EXPECT_EQ(small, 0x7777);
  v = 0x5555;
  EXPECT_FALSE(module.load_variable(&v, 4, "none"));
  EXPECT_FALSE(module.load_variable(&v, 4, 0x1000, "none"));
  EXPECT_FALSE(module.load_variable(&v, 4, "missing"));
  EXPECT_EQ(v, 0x5555u);
  // A read reaching past the memory's end fails; one starting outside it
  // ends the run.
  EXPECT_FALSE(module.load_variable(&v, 4, 0x103b, "member"));
  EXPECT_THROW(module.load_variable(&v, 4, "far"), rinzo::Exception);
}

TEST_F(StructureFile, Failures) {
  MemoryModule m;
  try {
    m.attach_infofile(dir.file("absent.chk").c_str());
    FAIL();
  } catch (const rinzo::Exception &e) {
    EXPECT_TRUE(e.isFatal());
    EXPECT_EQ(e.str(), "Structure information file(" + dir.file("absent.chk") + ") was not found. ");
  }
  try {
    m.attach_infofile(dir.write("bad.chk", "sa,1,2\nq,1\n").c_str());
    FAIL();
  } catch (const rinzo::Exception &e) {
    EXPECT_EQ(e.str(), "Unknown information type identifier found - [q]");
  }
  // The records before the bad line stay.
  EXPECT_EQ(m.structures().count("a"), 1u);
}

}  // namespace
