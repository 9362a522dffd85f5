// Kernel-object display: the "os" setting, the Cisco module's version
// check and its listing from the scripted board's "qK" replies, the
// malformed replies it reports, and random replies that must not crash it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "brix/remote/tests/session.h"
#include "testing/board.h"

namespace {

using tesk_testing::ScriptedBoard;

// Binds and unbinds the "os" setting by console commands and compares what they print, first with
// no remote target and then against a scripted board. The listing tests set the version answer and
// bind the module before they run "info cisco any", since that command is undefined until the
// version check has passed. Clearing the setting on the way out keeps the binding from leaking
// into the next test.
class Kod : public remote_test::Session {
 protected:
  void TearDown() override {
    run("set os");
    Session::TearDown();
  }
};

TEST_F(Kod, OsSettingBindsTheCiscoModule) {
  EXPECT_EQ(run("set os linux"), "error: Unknown operating system: linux\n\n");
  EXPECT_EQ(run("info cisco").find("error: Undefined info command"), 0u);
  // Without a remote target every query is refused in its reply text,
  // which the version check then reads.
  EXPECT_EQ(run("set os cisco"), "error: Remote returned unknown stub version: Object Display not "
                                 "supported by current target\n\n\n");

  ScriptedBoard board;
  connect(board);
  // The same setting is tried twice on one connection: 0.0.1 is refused and 0.0.0 accepted, so a
  // refusal must leave nothing behind that blocks a second try.
  board.answer("qKoI;", "KOI kod 0.0.1");
  EXPECT_EQ(run("set os cisco"), "error: Remote returned unknown stub version: 0.0.1\n\n");
  board.answer("qKoI;", "KOI kod 0.0.0");
  EXPECT_EQ(run("set os cisco"), "cisco -  Cisco Kernel Object Display\n");
  EXPECT_EQ(run("info cisco"),
            "List of Cisco Kernel Objects\nObject\tDescription\nany\tAny and all objects\n");
  EXPECT_EQ(run("info cisco some"), "");
  EXPECT_EQ(run("set os"), "");
  EXPECT_EQ(run("info cisco").find("error: Undefined info command"), 0u);
}

TEST_F(Kod, ListingFromTheBoard) {
  ScriptedBoard board;
  connect(board);
  board.answer("qKoI;", "KOI kod 0.0.0");
  ASSERT_EQ(run("set os cisco"), "cisco -  Cisco Kernel Object Display\n");
  struct Case {
    std::vector<std::pair<std::string, std::string>> replies;
    std::string output;
  };
  // The first reply, "KAL,02,0,00000002;...", announces two ids and a 0 for more to come, and its
  // 00000002 goes back in the next list query; the 1 in the second reply ends the list. The fourth
  // and fifth cases announce two ids but carry one, or announce none. The table heading is printed
  // before the first "qKaI" reply is read, so the last two cases show it ahead of their message.
  const Case cases[] = {
      {{{"qKaL;", "KAL,02,0,00000002;00000001;00000002;"},
        {"qKaL,00000002;", "KAL,01,1,00000003;00000003;"},
        {"qKaI,00000001;", "KAI,00000001,0000a000,00000011;"},
        {"qKaI,00000002;", "KAI,00000002,0000b000,00000012;"},
        {"qKaI,00000003;", "KAI,00000003,0000c000,00000013;"}},
       "Object ID\tObject Pointer\tThread ID\n00000001\t0000a000\t00000011\n"
       "00000002\t0000b000\t00000012\n00000003\t0000c000\t00000013\n"},
      {{{"qKaL;", ""}}, "Remote target did not recognize kernel object query command.\n"},
      {{{"qKaL;", "E01"}}, "E01"},
      {{{"qKaL;", "KAL,02,1,00000001;00000001;"}}, "Remote target returned malformed packet.\n"},
      {{{"qKaL;", "KAL,00,0,00000000;"}}, "Remote target returned malformed packet.\n"},
      {{{"qKaL;", "KAL,01,1,00000001;00000001;"}, {"qKaI,00000001;", ""}},
       "Object ID\tObject Pointer\tThread ID\nRemote target did not recognize KOD command.\n"},
      {{{"qKaL;", "KAL,01,1,00000001;00000001;"}, {"qKaI,00000001;", "KAI,00000001,1,2;"}},
       "Object ID\tObject Pointer\tThread ID\nRemote target returned malformed packet.\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> expected;
    // The order of the replies is also the expected order of the packets: the whole list is
    // fetched before any object is asked about, and nothing is sent after a bad reply.
    for (const auto &[packet, reply] : c.replies) {
      board.answer(packet, reply);
      expected.push_back(packet);
    }
    board.clear_records();
    EXPECT_EQ(run("info cisco any"), c.output);
    EXPECT_EQ(board.packets(), expected);
  }
}

TEST_F(Kod, RandomRepliesGiveMessages) {
  ScriptedBoard board;
  connect(board);
  board.answer("qKoI;", "KOI kod 0.0.0");
  ASSERT_EQ(run("set os cisco"), "cisco -  Cisco Kernel Object Display\n");
  // The fixed seed gives the same replies on every run, so a failing round can be repeated.
  std::mt19937 random(26);
  const std::string alphabet = "KALI,;0123456789abcdef E";
  for (int round = 0; round < 200; round++) {
    std::string reply = round % 2 ? "KAL," : "";
    int length = int(random() % 40);
    for (int i = 0; i < length; i++)
      reply += alphabet[random() % alphabet.size()];
    // The first list query gets the random text, anything after it is not
    // understood.
    board.set_handler([reply, served = 0](const std::string &packet,
                                          std::vector<std::string> &frames) mutable {
      // Returning false leaves every other packet to the board's own answers.
      if (packet.compare(0, 3, "qKa") != 0)
        return false;
      frames = {served++ == 0 ? reply : std::string()};
      return true;
    });
    std::string out = run("info cisco any");
    // A bad reply has to end in plain output, not in a raised error. The alphabet has no "r", so a
    // reply echoed to the user cannot produce "error:" by itself.
    EXPECT_EQ(out.find("error:"), std::string::npos) << reply << "\n" << out;
  }
  board.set_handler(nullptr);
}

}  // namespace
