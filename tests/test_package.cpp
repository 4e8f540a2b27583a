// The Debian package as a system gets it: cpack builds it once from this
// build folder into a temporary folder, dpkg-deb lists its files and control
// fields, lintian, appstreamcli and desktop-file-validate judge it, and
// dpkg -x unpacks it. The portable install (cmake --install) beside it.
#include "support/DebPackage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace pinewick::test;

namespace {

const std::string kProgramDir = "./usr/lib/pinewick/";

struct Entry {
    std::string mode;   // "-rw-r--r--"
    std::string owner;  // "root/root"
    std::string target; // a link's target
};

// `dpkg-deb -c`: mode, owner, size, date, time, path [-> target].
std::map<std::string, Entry> ListEntries(const std::string& deb) {
    std::map<std::string, Entry> entries;
    std::istringstream lines(RunCommand({"dpkg-deb", "-c", deb}).output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Entry entry;
        std::string size, date, time, path;
        fields >> entry.mode >> entry.owner >> size >> date >> time;
        std::getline(fields >> std::ws, path);
        if (size_t arrow = path.find(" -> "); arrow != std::string::npos) {
            entry.target = path.substr(arrow + 4);
            path.resize(arrow);
        }
        entries[path] = entry;
    }
    return entries;
}

// Where a path leads after every link, or "" when it leads nowhere.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    return ec ? std::string() : resolved.string();
}

std::string Architecture() {
    std::string arch = RunCommand({"dpkg", "--print-architecture"}).output;
    return arch.substr(0, arch.find('\n'));
}

class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_out = new TempDir("pinewick-deb");
        s_root = new TempDir("pinewick-root");
        s_deb = BuildDebPackage(s_out->path(), &s_log);
        if (s_deb.empty())
            return;
        s_entries = ListEntries(s_deb);
        std::string unpackLog;
        if (!UnpackDebPackage(s_deb, s_root->path(), &unpackLog))
            s_log += "dpkg -x failed: " + unpackLog;
    }
    static void TearDownTestSuite() {
        delete s_root;
        delete s_out;
    }
    void SetUp() override { ASSERT_FALSE(s_deb.empty()) << "cpack made no package:\n" << s_log; }

    static std::string Installed(const std::string& path) { return s_root->path() + path; }

    static inline TempDir* s_out = nullptr;
    static inline TempDir* s_root = nullptr;
    static inline std::string s_deb, s_log;
    static inline std::map<std::string, Entry> s_entries;
};

TEST_F(PackageTest, NamedAfterVersionAndArchitectureWithComputedDependencies) {
    EXPECT_EQ(fs::path(s_deb).filename().string(),
              "pinewick_" PINEWICK_VERSION "_" + Architecture() + ".deb");
    auto field = [](const char* name) {
        std::string value = RunCommand({"dpkg-deb", "-f", s_deb, name}).output;
        return value.substr(0, value.find_last_not_of('\n') + 1);
    };
    EXPECT_EQ(field("Package"), "pinewick");
    EXPECT_EQ(field("Version"), PINEWICK_VERSION);
    // dpkg-shlibdeps finds the libraries, the modules' and the helper
    // executables' too (the sound player's Qt Multimedia), and with them the
    // engine's helper process.
    std::string depends = field("Depends");
    // The Wayland platform plugin is listed by hand: no library asks for it.
    for (const char* package :
         {"libc6", "libcurl4", "libssl3", "libqt6core6", "libqt6widgets6", "libqt6webenginecore6 ",
          "libqt6webenginecore6-bin", "libqt6multimedia6", "qt6-wayland"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " not in: " << depends;
}

TEST_F(PackageTest, HoldsEveryFileWhereTheSystemLooksForIt) {
    struct Expected {
        std::string path, mode, target;
    };
    std::vector<Expected> expected = {
        {kProgramDir + "pinewick", "-rwxr-xr-x", ""},
        {kProgramDir + "flash.htm", "-rw-r--r--", ""},
        {kProgramDir + "error.htm", "-rw-r--r--", ""},
        {kProgramDir + "msg.wav", "-rw-r--r--", ""},
        {kProgramDir + "pinewick.tlb", "-rw-r--r--", ""},
        {kProgramDir + "0x0409.so", "-rw-r--r--", ""},
        {kProgramDir + "0x0404.so", "-rw-r--r--", ""},
        {kProgramDir + "pinewick-browser", "-rwxr-xr-x", ""},
        {kProgramDir + "pinewick-browser.so", "-rw-r--r--", ""},
        {kProgramDir + "pinewick-sound", "-rwxr-xr-x", ""},
        {"./usr/bin/pinewick", "lrwxrwxrwx", "../lib/pinewick/pinewick"},
        {"./usr/share/applications/pinewick.desktop", "-rw-r--r--", ""},
        {"./usr/share/metainfo/org.pinewick.Pinewick.metainfo.xml", "-rw-r--r--", ""},
        {"./usr/share/man/man1/pinewick.1.gz", "-rw-r--r--", ""},
        {"./usr/share/doc/pinewick/copyright", "-rw-r--r--", ""},
        {"./usr/share/doc/pinewick/changelog.gz", "-rw-r--r--", ""},
        {"./usr/share/icons/hicolor/scalable/apps/pinewick.svg", "-rw-r--r--", ""},
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected.push_back({"./usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                                std::to_string(size) + "/apps/pinewick.png",
                            "-rw-r--r--", ""});
    for (const Expected& e : expected) {
        auto it = s_entries.find(e.path);
        if (it == s_entries.end()) {
            ADD_FAILURE() << "missing " << e.path;
            continue;
        }
        EXPECT_EQ(it->second.mode, e.mode) << e.path;
        EXPECT_EQ(it->second.target, e.target) << e.path;
    }
}

TEST_F(PackageTest, EverythingUnderUsrOwnedByRootWithPlainModesAndTheProgramsExecutables) {
    std::set<std::string> executables;
    for (const auto& [path, entry] : s_entries) {
        EXPECT_EQ(entry.owner, "root/root") << path;
        EXPECT_TRUE(path == "./" || path.rfind("./usr/", 0) == 0) << path;
        static const std::regex plain("drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx");
        EXPECT_TRUE(std::regex_match(entry.mode, plain)) << path << " " << entry.mode;
        if (entry.mode == "-rwxr-xr-x")
            executables.insert(path);
    }
    // The program, its web engine's process and its sound player; the demo
    // server and the reference broker are no part of the package.
    EXPECT_EQ(executables,
              (std::set<std::string>{kProgramDir + "pinewick", kProgramDir + "pinewick-browser",
                                     kProgramDir + "pinewick-sound"}));
}

TEST_F(PackageTest, LintianHasNothingToSay) {
    CommandResult lintian = RunCommand({"lintian", "--tag-display-limit", "0", s_deb});
    ASSERT_NE(lintian.exitCode, -1) << lintian.output;
    std::istringstream lines(lintian.output);
    std::string line, tags;
    static const std::regex tag("^[EWIPX]: .*");
    while (std::getline(lines, line))
        if (std::regex_match(line, tag))
            tags += line + "\n";
    EXPECT_EQ(tags, "") << lintian.output;
    // The program's modules are private (loaded by path, no soname): no
    // maintainer script runs ldconfig for them, nor anything else.
    const std::string control = RunCommand({"dpkg-deb", "--info", s_deb}).output;
    for (const char* script : {"postinst", "postrm", "preinst", "prerm", "triggers", "shlibs"})
        EXPECT_EQ(control.find(std::string(" ") + script), std::string::npos) << script << " in:\n"
                                                                              << control;
}

TEST_F(PackageTest, MetadataAndDesktopEntryPassTheirValidators) {
    const std::string metainfo =
        Installed("/usr/share/metainfo/org.pinewick.Pinewick.metainfo.xml");
    const std::string desktop = Installed("/usr/share/applications/pinewick.desktop");
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"appstreamcli", "validate-tree", "--no-net", s_root->path()},
             {"desktop-file-validate", desktop},
         }) {
        CommandResult result = RunCommand(command);
        EXPECT_EQ(result.exitCode, 0) << command[0] << ":\n" << result.output;
    }
    // The metadata launches the desktop entry the package installs, and the
    // entry runs the command on the PATH.
    std::smatch launchable;
    std::string xml = ReadBytes(metainfo);
    ASSERT_TRUE(
        std::regex_search(xml, launchable, std::regex("<launchable type=\"desktop-id\">([^<]+)<")));
    EXPECT_TRUE(fs::exists(Installed("/usr/share/applications/" + launchable[1].str())));
    EXPECT_NE(ReadBytes(desktop).find("\nExec=pinewick\n"), std::string::npos);
    EXPECT_NE(ReadBytes(desktop).find("\nTryExec=pinewick\n"), std::string::npos);
}

// The program's name in each language it speaks, as its window's title says
// it (IDS_MAIN_TITLE in src/res and src/res/lang): the desktop entry and the
// metadata carry the same, and GLib, which the desktops' menus and GNOME's
// top bar read entries with, gives it for the user's locale.
TEST_F(PackageTest, TheProgramIsNamedInEachOfItsLanguages) {
    struct Case {
        const char* locale; // the user's
        const char* key;    // the entry's and the metadata's language, or "" for the default
        const char* name;
    } cases[] = {
        {"de_DE.UTF-8", "", "Pinewick"},
        {"en_US.UTF-8", "en", "Pinewick Collaboration"},
        {"en_GB.UTF-8", "en", "Pinewick Collaboration"},
        {"zh_CN.UTF-8", "zh_CN", "协同松鸣"},
        {"zh_SG.UTF-8", "zh_SG", "协同松鸣"},
        {"zh_TW.UTF-8", "zh_TW", "協同松鳴"},
        {"zh_HK.UTF-8", "zh_HK", "協同松鳴"},
        {"zh_MO.UTF-8", "zh_MO", "協同松鳴"},
    };
    const std::string desktop = ReadBytes(Installed("/usr/share/applications/pinewick.desktop"));
    const std::string metainfo =
        ReadBytes(Installed("/usr/share/metainfo/org.pinewick.Pinewick.metainfo.xml"));
    const bool glib =
        fs::exists("/usr/bin/python3") &&
        RunCommand({"/usr/bin/python3", "-c", "from gi.repository import Gio"}).exitCode == 0;
    EXPECT_TRUE(glib) << "GLib's Python binding is missing (scripts/deps.sh installs python3-gi)";
    // A menu's look at the entry: its name, or "(skipped)" where GLib leaves
    // the entry out (its program is not on the PATH).
    auto shown = [&](const std::string& locale, const std::string& path) {
        return RunCommand({"env", "-u", "LANGUAGE", "LC_ALL=" + locale, "PATH=" + path,
                           "/usr/bin/python3", "-c",
                           "import sys\nfrom gi.repository import Gio\ntry:\n"
                           "  print(Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).get_name())\n"
                           "except TypeError:\n  print('(skipped)')",
                           Installed("/usr/share/applications/pinewick.desktop")})
            .output;
    };
    const std::string path = Installed("/usr/bin") + ":/usr/bin:/bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const std::string key = *c.key ? std::string("[") + c.key + "]" : "";
        EXPECT_NE(desktop.find("\nName" + key + "=" + c.name + "\n"), std::string::npos);
        const std::string lang = *c.key ? std::string(" xml:lang=\"") + c.key + "\"" : "";
        EXPECT_NE(metainfo.find("<name" + lang + ">" + c.name + "</name>"), std::string::npos);
        if (glib) {
            EXPECT_EQ(shown(c.locale, path), std::string(c.name) + "\n");
        }
    }
}

TEST_F(PackageTest, CommandLinkReachesTheStrippedProgramBesideItsFiles) {
    fs::path program = Resolved(Installed("/usr/bin/pinewick"));
    ASSERT_EQ(program, Resolved(Installed("/usr/lib/pinewick/pinewick")));
    ASSERT_TRUE(fs::is_regular_file(program));
    for (const char* name : {"flash.htm", "error.htm", "msg.wav", "pinewick.tlb", "0x0409.so"})
        EXPECT_TRUE(fs::is_regular_file(program.parent_path() / name)) << name;
    for (const auto& file : fs::directory_iterator(program.parent_path())) {
        if (file.is_symlink() || (file.path() != program && file.path().extension() != ".so"))
            continue;
        std::string sections = RunCommand({"readelf", "-S", "-W", file.path().string()}).output;
        EXPECT_EQ(sections.find(".debug_"), std::string::npos) << file.path();
        EXPECT_EQ(sections.find(".symtab"), std::string::npos) << file.path();
    }
}

// `cmake --install`: any prefix but /usr and /usr/local gets the portable
// folder <prefix>/pinewick, whose desktop entry runs the executable where it
// lies; /usr (here under DESTDIR) gets the system layout.
struct InstallCase {
    const char* name;
    std::string prefix;     // below the temporary folder, or "/usr" under DESTDIR
    std::string programDir; // below the prefix
    std::string exec;       // the desktop entry's Exec, {root} for the prefix
    std::string tryExec;    // and its TryExec
    bool commandLink;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallLayoutTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallLayoutTest, PutsTheProgramFolderAndDesktopEntryWhereTheLayoutSays) {
    const InstallCase& c = GetParam();
    TempDir dir("pinewick-install");
    bool system = c.prefix == "/usr";
    std::string prefix = system ? "/usr" : dir.path() + c.prefix;
    std::string root = system ? dir.path() + "/usr" : prefix;
    std::vector<std::string> command = {
        "env",       "DESTDIR=" + (system ? dir.path() : ""),           "cmake",
        "--install", fs::path(PINEWICK_BIN_DIR).parent_path().string(), "--prefix",
        prefix};
    CommandResult install = RunCommand(command);
    ASSERT_EQ(install.exitCode, 0) << install.output;

    fs::path program = root + "/" + c.programDir + "/pinewick";
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
    for (const char* name : {"flash.htm", "error.htm", "msg.wav", "pinewick.tlb", "0x0409.so"})
        EXPECT_TRUE(fs::exists(program.parent_path() / name)) << name;
    EXPECT_EQ(fs::is_symlink(root + "/bin/pinewick"), c.commandLink);
    if (c.commandLink) {
        EXPECT_EQ(Resolved(root + "/bin/pinewick"), Resolved(program));
    }

    std::string desktop = root + "/share/applications/pinewick.desktop";
    std::string exec = std::regex_replace(c.exec, std::regex("\\{root\\}"), dir.path());
    EXPECT_NE(ReadBytes(desktop).find("\nExec=" + exec + "\n"), std::string::npos)
        << ReadBytes(desktop);
    std::string tryExec = std::regex_replace(c.tryExec, std::regex("\\{root\\}"), dir.path());
    EXPECT_NE(ReadBytes(desktop).find("\nTryExec=" + tryExec + "\n"), std::string::npos)
        << ReadBytes(desktop);
    CommandResult valid = RunCommand({"desktop-file-validate", desktop});
    EXPECT_EQ(valid.exitCode, 0) << valid.output;
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, InstallLayoutTest,
    ::testing::Values(
        InstallCase{"Portable", "/opt", "pinewick", "\"{root}/opt/pinewick/pinewick\"",
                    "{root}/opt/pinewick/pinewick", false},
        // A quoted argument: $ escaped for the quoting, the backslash once
        // more for the file's strings; % doubled for the field codes.
        // TryExec is a plain string, with none of these.
        InstallCase{"PortableAwkwardFolder", "/my apps$%", "pinewick",
                    "\"{root}/my apps\\\\$%%/pinewick/pinewick\"",
                    "{root}/my apps$%/pinewick/pinewick", false},
        InstallCase{"SystemUnderDestdir", "/usr", "lib/pinewick", "pinewick", "pinewick", true}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

} // namespace
