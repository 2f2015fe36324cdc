// Every command that takes folders takes a campaign's tree with -r, and a folder that holds
// folders but no AGE file of its own says so and names -r, in the same words everywhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

// root/st1/a.dat, root/st2/deep/c.dat, root/empty/, and links/ holding only a link to st1
// (which -r does not follow, so it counts as no folder).
class VarloFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"root/st1", "root/st2/deep", "root/empty", "links"})
      std::filesystem::create_directories(dir_.File(folder));
    for (const char* file : {"root/st1/a.dat", "root/st2/deep/c.dat"}) {
      ASSERT_EQ(RunVarlo({"synth", dir_.File(file), "--seconds", "1", "--channels", "1"}).exit_code,
                0);
    }
    std::filesystem::create_directory_symlink(dir_.File("root/st1"), dir_.File("links/st1"));
  }

  TempDir dir_;
};

TEST_F(VarloFolders, TakeTheTreeWithRAndNameRWhereItIsMissing) {
  struct Command {
    std::vector<std::string> words;  // "{out}" stands for an output of the run's own
    const char* out_has;             // in stdout when the deep file is taken in; nullptr: a picture
  };
  const Command commands[] = {
      {{"info"}, "c.dat"},
      {{"info", "--json"}, "c.dat"},
      {{"info", "--brief"}, "c.dat"},
      {{"scan"}, "c.dat"},
      {{"scan", "--json"}, "c.dat"},
      {{"scan", "--csv"}, "c.dat"},
      {{"convert", "-o", "{out}"}, "c.dat -> "},
      {{"plot", "-o", "{out}.png"}, nullptr},
  };
  const std::string hint = ": no *.dat or *.age files in the directory; it holds ";
  struct Case {
    std::vector<std::string> arguments;  // after the command's words
    int exit_code;
    std::string err;  // exactly; "{dir}" stands for the test's folder
    bool takes_deep_file;
  };
  const Case cases[] = {
      {{"{dir}root"},
       1,
       "varlo: {dir}root" + hint + "3 folders: use -r to take in their files\n",
       false},
      {{"{dir}root/st2"},
       1,
       "varlo: {dir}root/st2" + hint + "1 folder: use -r to take in their files\n",
       false},
      {{"{dir}root/empty"},
       1,
       "varlo: {dir}root/empty: no *.dat or *.age files in the directory\n",
       false},
      {{"{dir}links"}, 1, "varlo: {dir}links: no *.dat or *.age files in the directory\n", false},
      {{"-r", "{dir}root"}, 0, "", true},
      {{"--recursive", "{dir}root/st2"}, 0, "", true},
  };
  const std::string folder = dir_.path();
  int run_number = 0;
  for (const Command& command : commands) {
    for (const Case& c : cases) {
      const std::string out = dir_.File("out" + std::to_string(++run_number));
      std::vector<std::string> arguments;
      const auto expand = [&](std::string text) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"{dir}", folder},
                                       std::pair<std::string, std::string>{"{out}", out}}) {
          for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
        }
        return text;
      };
      for (const std::string& word : command.words) arguments.push_back(expand(word));
      for (const std::string& argument : c.arguments) arguments.push_back(expand(argument));
      SCOPED_TRACE(::testing::PrintToString(arguments));
      const ProgramRun run = RunVarlo(arguments);
      EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
      // The program's own lines; a sanitizer's summary may follow them.
      std::string said;
      for (const std::string& line : Lines(run.err)) {
        if (line.starts_with("varlo: ")) said += line + "\n";
      }
      if (command.words.front() == "plot" && !c.takes_deep_file) {
        // With nothing to draw, plot also says so about its picture.
        EXPECT_EQ(said, expand(c.err) + "varlo: " + out + ".png: nothing to plot\n");
      } else {
        EXPECT_EQ(said, expand(c.err));
      }
      if (command.out_has != nullptr) {
        EXPECT_EQ(run.out.find(command.out_has) != std::string::npos, c.takes_deep_file) << run.out;
      } else {
        EXPECT_EQ(std::filesystem::exists(out + ".png"), c.takes_deep_file);
      }
    }
  }
}

}  // namespace
}  // namespace varlo::testing
