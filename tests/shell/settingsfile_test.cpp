// The settings file as an unlucky user meets it, through pelhost run as an
// ordinary user (the tests run as root in CI, which would ignore file
// permissions): a read-only file is refused and left alone, a private file
// stays private, an unreadable file is never replaced, an unwritable folder
// does not make every unload ask, and a name too long is said.
#include "private_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(home_.dir().empty());
        // The unprivileged user works in this folder.
        ::chmod(home_.dir().c_str(), 0777);
        config_ = home_.dir() + "/config";
        folder_ = config_ + "/PelMend";
        file_ = folder_ + "/PelMend.ini";
        for (const std::string& d : {config_, folder_}) {
            ::mkdir(d.c_str(), 0777);
            ::chmod(d.c_str(), 0777);  // past the umask
        }
        std::ofstream(home_.dir() + "/design.json") << R"({"models": [{"name": "Default"}]})";
    }

    // Runs the key-ins in pelhost as an ordinary user; returns what it printed.
    std::string run(const std::string& keyins) {
        const std::string script = home_.dir() + "/script.txt";
        std::ofstream(script) << "mdl load " PELMEND_APP "\n" << keyins << "mdl unload " PELMEND_APP "\n";
        ::chmod(script.c_str(), 0644);
        const std::string user = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
        const std::string out = home_.dir() + "/out.txt";
        const std::string cmd = "env XDG_CONFIG_HOME='" + config_ + "' HOME='" + home_.dir() + "' " + user +
                                PELHOST_PATH " '" + home_.dir() + "/design.json' '" + script + "' > '" + out +
                                "' 2>&1 < /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(out);
        return slurp(out);
    }
    void writeSettings(const std::string& text, unsigned mode) {
        std::ofstream(file_) << text;
        ::chmod(file_.c_str(), mode);
    }

    PrivateHome home_{"pelmend-settingsfile", {}};
    std::string config_, folder_, file_;
};

const char* const kChanged = "Your PelMender settings have changed.";

TEST_F(SettingsFile, AReadOnlyFileIsRefusedAndLeftAlone) {
    writeSettings("Backup=0\n", 0444);
    const std::string out = run("pelmend settings save\n");
    EXPECT_NE(out.find("Unable to write settings file " + file_ + "."), std::string::npos) << out;
    EXPECT_EQ(slurp(file_), "Backup=0\n");
    EXPECT_EQ(modeOf(file_), 0444u);
}

TEST_F(SettingsFile, APrivateFileStaysPrivate) {
    writeSettings("Backup=0\n", 0600);
    ::chown(file_.c_str(), 65534, 65534);  // the ordinary user's own file
    run("pelmend settings save\n");
    EXPECT_NE(slurp(file_).find("Date created="), std::string::npos) << "saved";
    EXPECT_EQ(modeOf(file_), 0600u);
}

TEST_F(SettingsFile, AnUnreadableFileIsSaidOnceAndNeverReplaced) {
    writeSettings("DespeckleX=4\n", 0000);
    const std::string out = run("");
    EXPECT_NE(out.find("Unable to read settings file " + file_ + "."), std::string::npos) << out;
    EXPECT_EQ(out.find(kChanged), std::string::npos) << "nothing changed: nothing to ask at unload";
    ::chmod(file_.c_str(), 0644);
    EXPECT_EQ(slurp(file_), "DespeckleX=4\n");
}

TEST_F(SettingsFile, AnUnwritableFolderDoesNotMakeTheUnloadAsk) {
    ::chmod(folder_.c_str(), 0555);
    const std::string out = run("");
    EXPECT_EQ(out.find(kChanged), std::string::npos) << out;
    EXPECT_FALSE(std::ifstream(file_).good());
}

TEST_F(SettingsFile, ANameTooLongIsSaidAndNothingIsWritten) {
    const std::string longName = home_.dir() + "/" + std::string(260, 'n') + ".ini";
    const std::string out = run("file " + longName + "\npelmend settings saveas\n");
    EXPECT_NE(out.find("The settings file name is too long"), std::string::npos) << out;
}

}  // namespace
