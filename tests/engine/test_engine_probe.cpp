// The application core as a program sees it, through engine_probe copied into a temporary folder:
// the folders beside the program and per user, the command-line parameters, the plug-ins beside
// the program (with the file log's lines), sounds, fonts and the engine's shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "probe_fixture.h"

namespace vantrel::testing {
namespace {

using Lines = std::vector<std::string>;

// The probe's "folders" mode prints one key and value per folder. The folders beside the program
// all hang off App(), and the per-user ones hang off FDir + "/data/Tesmarin/", the root the
// fixture's default run resolves to. The last two keys check that a work path set to /srv/work/ is
// reported as given, and that clearing it falls back to the default work folder.
TEST_F(ProbeTest, FoldersLieBesideTheCopiedProgramAndPerUser) {
  const TProbeRun run = Run({"folders"});
  ASSERT_EQ(run.ExitCode, 0);
  const std::string app = App(), data = FDir + "/data/Tesmarin/";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"AppPath", app},
      {"AppPureName", "engine_probe"},
      {"FontsPath", app + "fonts/"},
      {"PluginsPath", app + "plugins/"},
      {"ReportPath", app + "reports/"},
      {"ResourcePath", app + "resource/"},
      {"SoundsPath", app + "sounds/"},
      {"ImagesPath", app + "images/"},
      {"AppLogo", app + "images/logo.png"},
      {"RoamingPath", data},
      {"LoggingPath", data + "logs/"},
      {"TemplatesPath", data + "templates/"},
      {"AppDefaultWorkPath", data + "engine_probe/"},
      {"AppWorkPath", data + "engine_probe/"},
      {"AppWorkPath(set)", "/srv/work/"},
      {"AppWorkPath(cleared)", data + "engine_probe/"},
  };
  // Each check is tagged with its key, so a failure names the wrong folder while the loop goes on
  // to check the rest.
  for (const auto& [name, value] : expected) EXPECT_EQ(run.Value(name), value) << name;
  // The default work folder is made on the way; the per-user folders are not.
  struct stat st {};
  // The default work folder must exist as a directory with mode 0700, owner only. The same stat
  // buffer is then reused for the two per-user folders, whose stat must fail because nothing made
  // them.
  EXPECT_EQ(::stat((data + "engine_probe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(::stat((data + "logs").c_str(), &st), 0);
  EXPECT_NE(::stat((data + "templates").c_str(), &st), 0);
}

TEST_F(ProbeTest, PerUserFolderFollowsXdgThenHomeThenTheSystemFolder) {
  // The home folder exists so that the HOME cases can use it; the fourth case shows that a HOME
  // naming a missing folder is passed over.
  fs::create_directories(FDir + "/home");
  struct TCase {
    std::vector<std::string> env;
    std::string roaming;
  };
  // Traced in order: an absolute XDG_DATA_HOME wins and its trailing slash is not doubled. A
  // relative one is ignored in favour of HOME + "/.local/share", and a trailing slash on HOME is
  // not doubled either. A HOME that is missing or empty falls back to /var/lib/Tesmarin/.
  const std::vector<TCase> cases = {
      {{"XDG_DATA_HOME=" + FDir + "/xdg/", "HOME=" + FDir + "/home"}, FDir + "/xdg/Tesmarin/"},
      {{"XDG_DATA_HOME=relative/data", "HOME=" + FDir + "/home"}, FDir + "/home/.local/share/Tesmarin/"},
      {{"HOME=" + FDir + "/home/"}, FDir + "/home/.local/share/Tesmarin/"},
      {{"HOME=" + FDir + "/no-such-home"}, "/var/lib/Tesmarin/"},
      {{"HOME="}, "/var/lib/Tesmarin/"},
  };
  for (const TCase& c : cases) {
    FEnv = c.env;
    const TProbeRun run = Run({"roaming"});
    ASSERT_EQ(run.ExitCode, 0);
    // A failure names its case by the first variable; the log and template folders must follow the
    // same root as RoamingPath.
    EXPECT_EQ(run.Value("RoamingPath"), c.roaming) << c.env[0];
    EXPECT_EQ(run.Value("LoggingPath"), c.roaming + "logs/") << c.env[0];
    EXPECT_EQ(run.Value("TemplatesPath"), c.roaming + "templates/") << c.env[0];
  }
}

TEST_F(ProbeTest, ConnectionStringIsFoundByNameRegardlessOfCase) {
  struct TCase {
    Lines args;
    std::string has, value;
  };
  // The name matches in any case, and the value is everything after the first "=", so a value
  // holding "=" and ";" stays whole. An empty value, a bare name without "=" or a different name
  // all count as no connection string. Other arguments placed before it do not matter.
  const std::vector<TCase> cases = {
      {{"ConnectionString=x"}, "True", "x"},
      {{"connectionstring=x"}, "True", "x"},
      {{"-v", "CONNECTIONSTRING=Resource=a.db;Engine=SQLite"}, "True", "Resource=a.db;Engine=SQLite"},
      {{"ConnectionString="}, "False", ""},
      {{"ConnectionString"}, "False", ""},
      {{"Connection=x"}, "False", ""},
      {{}, "False", ""},
  };
  for (const TCase& c : cases) {
    // The mode comes first, so it is parameter 1 and the case's arguments follow it; the "param"
    // lines must echo this whole list in order.
    Lines args = {"folders"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TProbeRun run = Run(args);
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Value("HasConnectionString"), c.has) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.Value("ConnectionString"), c.value) << ::testing::PrintToString(c.args);
    // Parameters 1 and on, in order: the probe's mode is parameter 1.
    EXPECT_EQ(run.All("param"), args);
  }
}

// ---- plug-ins --------------------------------------------------------------------------------------

class PluginTest : public ProbeTest {
 protected:
  // Both folders are set to 0755 whatever the umask gave, so neither one trips the "writable by
  // others" refusal that later tests provoke on purpose.
  void SetUp() override {
    ProbeTest::SetUp();
    fs::create_directories(Plugins());
    ::chmod(App().c_str(), 0755);
    ::chmod(Plugins().c_str(), 0755);
  }
  // Ends in "/", so the expected log lines join it straight to a file name.
  std::string Plugins() const { return App() + "plugins/"; }
  // A copy of the test plug-in under `name`, with a manifest holding `manifest` unless it is null.
  void AddPlugin(const std::string& name, const char* manifest, mode_t mode = 0755) {
    // copy_file with default options throws if the target exists, so a name must be removed before
    // it is added again.
    fs::copy_file(ENGINE_TEST_PLUGIN, Plugins() + name);
    ::chmod((Plugins() + name).c_str(), mode);
    // With no manifest the loader logs "no version". The manifest is set to 0644 so that only the
    // plug-in file's own mode is under test.
    if (manifest != nullptr) {
      // Binary mode writes a "\r\n" exactly as given, so the loader's own handling of line ends is
      // what gets tested.
      std::ofstream(Plugins() + name + ".version", std::ios::binary) << manifest;
      ::chmod((Plugins() + name + ".version").c_str(), 0644);
    }
  }
  const std::string FVersion = VANTREL_PROGRAM_VERSION;
};

TEST_F(PluginTest, OnlyPluginsOfTheProgramsVersionLoadAndTheLogSaysWhy) {
  ASSERT_EQ(FVersion, "0.1.0.0");
  AddPlugin("beta.so", "1.2.3.4\n");  // another version
  AddPlugin("alpha.so", (FVersion + "\n").c_str());
  AddPlugin("gamma.so", nullptr);                // no manifest
  AddPlugin("delta.so", "0.1\n");                // no four-part version
  AddPlugin("open.so", FVersion.c_str(), 0757);  // writable by others
  AddPlugin("Zeta.so", "0.01.0.00\r\n");         // the same version, written otherwise
  // Leaves no log line at all, since only ".so" names are considered. The inner.so in the
  // subfolder below stays silent too, because subfolders are not searched.
  AddPlugin("notes.txt", FVersion.c_str());      // not a plug-in at all
  fs::create_directories(Plugins() + "sub");
  fs::copy_file(ENGINE_TEST_PLUGIN, Plugins() + "sub/inner.so");

  const TProbeRun run = Run({"plugins"});
  ASSERT_EQ(run.ExitCode, 0);
  // In name order ignoring case ("Zeta.so" comes before "alpha.so" in byte order).
  EXPECT_EQ(run.All("plugin"), (Lines{"alpha.so", "Zeta.so"}));
  // Only the loaded ones ran their initialisation.
  std::vector<std::string> initialised = run.All("initialised");
  // Sorted first, so the check does not depend on the order in which the two plug-ins report their
  // initialisation.
  std::sort(initialised.begin(), initialised.end());
  EXPECT_EQ(initialised, (Lines{"Zeta", "alpha"}));
  EXPECT_EQ(run.Value("after-unload"), "2");

  const std::string p = Plugins();
  // Every line follows the name order that ignores case, refusals included: alpha, beta, delta,
  // gamma, open, Zeta. A missing manifest and a malformed one share one message. The Free lines
  // come after the count, one per loaded plug-in, in load order.
  const Lines expected = {
      "loading plugins: " + p,
      "loading " + p + "alpha.so 0.1.0.0",
      "refused " + p + "beta.so: version 1.2.3.4, the program is 0.1.0.0",
      "refused " + p + "delta.so: no version (delta.so.version missing or not a version)",
      "refused " + p + "gamma.so: no version (gamma.so.version missing or not a version)",
      "refused " + p + "open.so: writable by others or not a regular file",
      "loading " + p + "Zeta.so 0.1.0.0",
      "Plugins loaded count = 2",
      "alpha.so Free",
      "Zeta.so Free",
  };
  EXPECT_EQ(LogEntries(), expected);
}

TEST_F(PluginTest, InitialisationRunsOnlyForTheMatchingVersion) {
  AddPlugin("alpha.so", FVersion.c_str());
  AddPlugin("beta.so", "1.2.3.4");
  AddPlugin("gamma.so", nullptr);
  const TProbeRun run = Run({"plugins"});
  ASSERT_EQ(run.ExitCode, 0);
  // beta.so, with another version, and gamma.so, with no manifest, are neither listed nor
  // initialised.
  EXPECT_EQ(run.All("plugin"), (Lines{"alpha.so"}));
  EXPECT_EQ(run.All("initialised"), (Lines{"alpha"}));
}

TEST_F(PluginTest, AnotherVersionAloneLoadsNothing) {
  AddPlugin("beta.so", "1.2.3.5");
  const TProbeRun run = Run({"plugins"});
  EXPECT_TRUE(run.All("plugin").empty());
  EXPECT_TRUE(run.All("initialised").empty());
  const Lines log = LogEntries();
  ASSERT_FALSE(log.empty());
  // With no plug-in loaded, no Free line follows, so the count is the last line of the log.
  EXPECT_EQ(log.back(), "Plugins loaded count = 0");
}

TEST_F(PluginTest, AManifestWritableByOthersIsRefused) {
  AddPlugin("alpha.so", FVersion.c_str());
  ::chmod((Plugins() + "alpha.so.version").c_str(), 0646);
  // Only the manifest is 0646, yet the refusal names the plug-in, with the same message as for a
  // plug-in file that others may write.
  const TProbeRun run = Run({"plugins"});
  EXPECT_TRUE(run.All("initialised").empty());
  EXPECT_EQ(LogEntries(),
            (Lines{"loading plugins: " + Plugins(),
                   "refused " + Plugins() + "alpha.so: writable by others or not a regular file",
                   "Plugins loaded count = 0"}));
}

TEST_F(PluginTest, AFolderWritableByOthersIsRefusedWhole) {
  AddPlugin("alpha.so", FVersion.c_str());
  ::chmod(Plugins().c_str(), 0777);
  // With the plugins folder at 0777, one line refuses the folder itself, and no file inside it is
  // named.
  const TProbeRun run = Run({"plugins"});
  EXPECT_TRUE(run.All("initialised").empty());
  EXPECT_EQ(LogEntries(), (Lines{"loading plugins: " + Plugins(),
                                 "refused " + Plugins() + ": the folder is writable by others",
                                 "Plugins loaded count = 0"}));
}

TEST_F(PluginTest, AProgramFolderWritableByOthersRefusesItsPluginsFolder) {
  AddPlugin("alpha.so", FVersion.c_str());
  ::chmod(App().c_str(), 0777);
  // The program's own folder is checked too: its refusal names App(), not the plugins folder, and
  // it still stops the whole load.
  const TProbeRun run = Run({"plugins"});
  EXPECT_TRUE(run.All("initialised").empty());
  EXPECT_EQ(LogEntries(),
            (Lines{"loading plugins: " + Plugins(), "refused " + App() + ": the folder is writable by others",
                   "Plugins loaded count = 0"}));
}

TEST_F(PluginTest, AFileThatIsNoLibraryIsLoggedAndTheNextOneLoads) {
  AddPlugin("alpha.so", FVersion.c_str());
  std::ofstream(Plugins() + "broken.so") << "not an ELF file";
  ::chmod((Plugins() + "broken.so").c_str(), 0644);
  std::ofstream(Plugins() + "broken.so.version") << FVersion;
  // alpha.so sorts first, so the six lines are: the folder, alpha.so loading, broken.so loading,
  // its error, the count of 1 and alpha.so's Free line.
  const TProbeRun run = Run({"plugins"});
  EXPECT_EQ(run.All("plugin"), (Lines{"alpha.so"}));
  const Lines log = LogEntries();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[2], "loading " + Plugins() + "broken.so 0.1.0.0");
  // The error line starts with this text, and the loader's own reason follows the bracket.
  const std::string prefix = "Error : broken.so 0.1.0.0 fail to load![";
  EXPECT_EQ(log[3].substr(0, prefix.size()), prefix);
  // The loader's reason names the file, not the descriptor it was loaded through.
  EXPECT_NE(log[3].find(Plugins() + "broken.so"), std::string::npos) << log[3];
  EXPECT_EQ(log[3].find("/proc/self/fd/"), std::string::npos) << log[3];
  EXPECT_EQ(log[4], "Plugins loaded count = 1");
}

TEST_F(PluginTest, AStartThatRaisesIsLoggedAndTheNextPluginLoads) {
  // AddPlugin leaves a matching manifest behind; the plug-in itself is then replaced by the
  // registering library.
  AddPlugin("raise.so", FVersion.c_str());
  fs::remove(Plugins() + "raise.so");
  fs::copy_file(ENGINE_TEST_PLUGIN_REGISTERS, Plugins() + "raise.so");
  AddPlugin("second.so", FVersion.c_str());
  const TProbeRun run = Run({"plugins"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.All("plugin"), (Lines{"second.so"}));
  EXPECT_EQ(run.All("initialised"), (Lines{"second"}));
  const std::string p = Plugins();
  // raise.so gets no Free line because it never counted as loaded. second.so, next in name order,
  // still loads after the error.
  EXPECT_EQ(LogEntries(),
            (Lines{"loading plugins: " + p, "loading " + p + "raise.so 0.1.0.0",
                   "Error : raise.so the plug-in refuses to start", "loading " + p + "second.so 0.1.0.0",
                   "Plugins loaded count = 1", "second.so Free"}));
}

TEST_F(PluginTest, APluginRegistersAClassThatIsThenCreatedByName) {
  fs::copy_file(ENGINE_TEST_PLUGIN_REGISTERS, Plugins() + "greeter.so");
  ::chmod((Plugins() + "greeter.so").c_str(), 0755);
  std::ofstream(Plugins() + "greeter.so.version") << FVersion;
  ::chmod((Plugins() + "greeter.so.version").c_str(), 0644);
  const TProbeRun run = Run({"plugins"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.All("plugin"), (Lines{"greeter.so"}));
  // The class that the plug-in registered when it started is then made by name, and the probe
  // reports that class's name.
  EXPECT_EQ(run.Value("created"), "TPluginGreeter");
}

// A plug-in that includes a registration header the program does not include: its static
// initialiser joins the start-up chain after it ran, in the registration window or after the
// freeze. Nothing raises out of the loader; the plug-in is refused with a clear line, its entry
// point never runs, and the next plug-in loads.
TEST_F(PluginTest, ARegistrationHeaderInAPluginFailsItsLoadClearly) {
  // Both modes must give the same log. Each round first removes the logs folder and both plug-ins
  // with their manifests. AddPlugin's copy_file would throw on a file left over from the first
  // round, and the second round's log must hold only its own lines.
  for (const char* mode : {"plugins", "plugins-frozen"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(FDir + "/logs");
    for (const char* name : {"late.so", "second.so"}) {
      fs::remove(Plugins() + name);
      fs::remove(Plugins() + name + ".version");
    }
    // The manifest comes from AddPlugin; the plug-in is then swapped for the library that carries
    // the extra registration header.
    AddPlugin("late.so", FVersion.c_str());
    fs::remove(Plugins() + "late.so");
    fs::copy_file(ENGINE_TEST_PLUGIN_LATE, Plugins() + "late.so");
    AddPlugin("second.so", FVersion.c_str());
    const TProbeRun run = Run({mode});
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.All("plugin"), (Lines{"second.so"}));
    EXPECT_EQ(run.All("initialised"), (Lines{"second"}));
    const std::string p = Plugins();
    EXPECT_EQ(
        LogEntries(),
        (Lines{"loading plugins: " + p, "loading " + p + "late.so 0.1.0.0",
               "Error : late.so joins the start-up registration after it ran (a registration header the "
               "program does not include)",
               "loading " + p + "second.so 0.1.0.0", "Plugins loaded count = 1", "second.so Free"}));
  }
}

TEST_F(PluginTest, APluginWithoutTheEntryPointIsNotCounted) {
  AddPlugin("alpha.so", FVersion.c_str());
  fs::copy_file(ENGINE_TEST_PLUGIN_BARE, Plugins() + "bare.so");
  ::chmod((Plugins() + "bare.so").c_str(), 0755);
  std::ofstream(Plugins() + "bare.so.version") << FVersion;
  ::chmod((Plugins() + "bare.so.version").c_str(), 0644);
  const TProbeRun run = Run({"plugins"});
  EXPECT_EQ(run.All("plugin"), (Lines{"alpha.so"}));
  const Lines log = LogEntries();
  // The missing entry point is logged by name, and bare.so is left out of the "plugin" lines.
  EXPECT_NE(std::find(log.begin(), log.end(), "Error : bare.so has no entry point VantrelPluginInit"),
            log.end());
}

// What the loader trusts is the file it opened, reached from "/" without following a link: each
// case prepares "alpha.so" (a good plug-in, its manifest matching) and then spoils one thing.
TEST_F(PluginTest, LinksGroupWritesAndWritableFoldersOnTheWayAreRefused) {
  struct TCase {
    const char* what;
    std::function<void()> spoil;
    std::function<std::string()> line;  // the refusal logged
  };
  const std::string refusedFile = ": writable by others or not a regular file";
  // Links are refused as links whether the plug-in or its manifest is the link, and both are
  // logged under the plug-in's name. The first case shows the link is refused before its target's
  // open folder matters. Group write (0775, 0664) counts as writable by others, and a pipe is
  // refused as not a regular file.
  std::vector<TCase> cases = {
      {"a plug-in linked into a folder all may write",
       [this]() {
         fs::create_directories(FDir + "/open");
         ::chmod((FDir + "/open").c_str(), 0777);
         fs::rename(Plugins() + "alpha.so", FDir + "/open/alpha.so");
         fs::create_symlink(FDir + "/open/alpha.so", Plugins() + "alpha.so");
       },
       [this]() { return "refused " + Plugins() + "alpha.so: a symbolic link"; }},
      {"a linked manifest",
       [this]() {
         fs::rename(Plugins() + "alpha.so.version", FDir + "/alpha.so.version");
         fs::create_symlink(FDir + "/alpha.so.version", Plugins() + "alpha.so.version");
       },
       [this]() { return "refused " + Plugins() + "alpha.so: a symbolic link"; }},
      {"a linked plug-ins folder",
       [this]() {
         fs::rename(Plugins(), FDir + "/elsewhere");
         fs::create_directory_symlink(FDir + "/elsewhere", App() + "plugins");
       },
       [this]() { return "refused " + Plugins() + ": a symbolic link or not a folder"; }},
      {"a plug-in its group may write", [this]() { ::chmod((Plugins() + "alpha.so").c_str(), 0775); },
       [this, refusedFile]() { return "refused " + Plugins() + "alpha.so" + refusedFile; }},
      {"a manifest its group may write",
       [this]() { ::chmod((Plugins() + "alpha.so.version").c_str(), 0664); },
       [this, refusedFile]() { return "refused " + Plugins() + "alpha.so" + refusedFile; }},
      {"a plug-in that is a pipe (nobody ever writes it: opening it must not wait)",
       [this]() {
         fs::remove(Plugins() + "alpha.so");
         ::mkfifo((Plugins() + "alpha.so").c_str(), 0644);
       },
       [this, refusedFile]() { return "refused " + Plugins() + "alpha.so" + refusedFile; }},
      {"a manifest that is a pipe",
       [this]() {
         fs::remove(Plugins() + "alpha.so.version");
         ::mkfifo((Plugins() + "alpha.so.version").c_str(), 0644);
       },
       [this, refusedFile]() { return "refused " + Plugins() + "alpha.so" + refusedFile; }},
      {"a plug-ins folder its group may write", [this]() { ::chmod(Plugins().c_str(), 0775); },
       [this]() { return "refused " + Plugins() + ": the folder is writable by others"; }},
      {"a folder above the program's that all may write", [this]() { ::chmod(FDir.c_str(), 0777); },
       [this]() { return "refused " + FDir + "/: the folder is writable by others"; }},
  };
  // Sticky and writable by all is accepted above the program's folder only for root's folders (as
  // /tmp, which every run here passes): a folder of the program's user is refused.
  if (::geteuid() != 0) {
    cases.push_back({"a sticky folder above the program's that all may write, not root's",
                     [this]() { ::chmod(FDir.c_str(), 01777); },
                     [this]() { return "refused " + FDir + "/: the folder is writable by others"; }});
  }
  // TearDown then SetUp rebuilds the folders for each case, so a mode, link or pipe left by one
  // spoil does not reach the next case.
  for (const TCase& c : cases) {
    TearDown();
    SetUp();
    AddPlugin("alpha.so", FVersion.c_str());
    c.spoil();
    const TProbeRun run = Run({"plugins"});
    ASSERT_EQ(run.ExitCode, 0) << c.what;
    EXPECT_TRUE(run.All("initialised").empty()) << c.what;
    // Each refusal here stops the load, so the log is three lines: the folder, the case's refusal
    // and a count of 0.
    EXPECT_EQ(LogEntries(), (Lines{"loading plugins: " + Plugins(), c.line(), "Plugins loaded count = 0"}))
        << c.what;
  }
}

// Files and folders of another user (neither root nor the program's): made by root only.
TEST_F(PluginTest, FilesAndFoldersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t other = 65534;
  struct TCase {
    const char* what;
    std::function<std::string()> spoil;  // answers the refusal logged
  };
  const std::vector<TCase> cases = {
      {"the plug-in",
       [this]() {
         // The chown result is checked for 0, so a failed change of owner shows up here rather
         // than as a puzzling log line.
         EXPECT_EQ(::chown((Plugins() + "alpha.so").c_str(), other, other), 0);
         return "refused " + Plugins() + "alpha.so: the file belongs to another user";
       }},
      {"the manifest",
       [this]() {
         EXPECT_EQ(::chown((Plugins() + "alpha.so.version").c_str(), other, other), 0);
         return "refused " + Plugins() + "alpha.so: the file belongs to another user";
       }},
      {"the plug-ins folder",
       [this]() {
         EXPECT_EQ(::chown(Plugins().c_str(), other, other), 0);
         return "refused " + Plugins() + ": the folder belongs to another user";
       }},
      {"a folder above the program's",
       [this]() {
         // A folder above the program's is also checked by owner, and its refusal line ends with
         // "/".
         EXPECT_EQ(::chown(FDir.c_str(), other, other), 0);
         return "refused " + FDir + "/: the folder belongs to another user";
       }},
  };
  for (const TCase& c : cases) {
    TearDown();
    SetUp();
    AddPlugin("alpha.so", FVersion.c_str());
    // The owner changes only after AddPlugin, because AddPlugin writes the files as the running
    // user.
    const std::string line = c.spoil();
    const TProbeRun run = Run({"plugins"});
    ASSERT_EQ(run.ExitCode, 0) << c.what;
    EXPECT_TRUE(run.All("initialised").empty()) << c.what;
    EXPECT_EQ(LogEntries(), (Lines{"loading plugins: " + Plugins(), line, "Plugins loaded count = 0"}))
        << c.what;
  }
}

// A file replaced between the checks and the load: the file checked is the one loaded.
TEST_F(PluginTest, AFileSwappedAfterItsCheckIsNotTheOneLoaded) {
  AddPlugin("alpha.so", FVersion.c_str());
  // What the swap brings in: a plug-in all may write, which registers a class when it starts.
  fs::copy_file(ENGINE_TEST_PLUGIN_REGISTERS, Plugins() + "alpha.so.swap");
  ::chmod((Plugins() + "alpha.so.swap").c_str(), 0757);
  // The "plugins-swap" mode swaps the file in after the checks, and "swapped" names the path it
  // replaced. The swap file is 0757 and registers a class when it starts, so the absence of any
  // "created" line shows that the swapped library never ran.
  const TProbeRun run = Run({"plugins-swap"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Value("swapped"), Plugins() + "alpha.so");
  EXPECT_EQ(run.All("plugin"), (Lines{"alpha.so"}));
  EXPECT_EQ(run.All("initialised"), (Lines{"alpha"}));
  EXPECT_TRUE(run.All("created").empty());
}

TEST_F(PluginTest, NoFolderLogsTheTwoLines) {
  // With no plugins folder, the loader logs only its start and a count of 0, with no refusal line.
  fs::remove(Plugins());
  const TProbeRun run = Run({"plugins"});
  EXPECT_EQ(LogEntries(), (Lines{"loading plugins: " + Plugins(), "Plugins loaded count = 0"}));
}

// ---- sounds, fonts, shutdown -----------------------------------------------------------------------

TEST_F(ProbeTest, SoundsPlayFromTheSoundsFolderBesideTheProgram) {
  fs::create_directories(App() + "sounds");
  // Only error.wav and sent.wav exist in the sounds folder.
  for (const char* name : {"error.wav", "sent.wav"}) std::ofstream(App() + "sounds/" + name) << "RIFF";
  const TProbeRun run = Run({"sounds"});
  ASSERT_EQ(run.ExitCode, 0);
  // ding.wav and missing.wav do not exist, "" plays nothing; every sound is asynchronous.
  EXPECT_EQ(run.All("play"), (Lines{App() + "sounds/error.wav", App() + "sounds/sent.wav"}));
  EXPECT_TRUE(run.All("play-wait").empty());
}

TEST_F(ProbeTest, FontsAreTheTtfFilesOfTheFontsFolder) {
  fs::create_directories(App() + "fonts/sub");
  // b.ttf is made before a.ttf yet listed after it, so the list is sorted. The .otf file, the file
  // in a subfolder and "e.ttf.bak" are all left out.
  for (const char* name : {"b.ttf", "a.ttf", "c.otf", "sub/d.ttf", "e.ttf.bak"})
    std::ofstream(App() + "fonts/" + name) << "font";
  const TProbeRun run = Run({"fonts"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.All("font"), (Lines{App() + "fonts/a.ttf", App() + "fonts/b.ttf"}));
}

TEST_F(ProbeTest, ShutdownFreesOpenSessionsWithTheCoreAndMakesNoNewCore) {
  const TProbeRun run = Run({"shutdown"});
  ASSERT_EQ(run.ExitCode, 0);
  // The lines come in this exact order: the current session is set, freeing it sees no core, and
  // after shutdown neither a core nor a current session exists.
  EXPECT_EQ(run.Lines,
            (Lines{"current=set", "session-freed core=nil", "core-after=nil", "current-after=nil"}));
}

}  // namespace
}  // namespace vantrel::testing
