/*
 * Runs external programs through QProcess without a shell and wraps cpack and dpkg with them.
 * BuildDebPackage runs cpack on the build's config into a chosen folder and returns the first
 * matching .deb it finds there. UnpackDebPackage extracts a package under a root and opens up the
 * root's permissions.
 */
#include "support/DebPackage.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>

namespace fs = std::filesystem;

namespace pinewick::test {

CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutMs) {
    CommandResult result;
    // With an empty argv there is nothing to run, so the result keeps exitCode -1 and empty
    // output.
    if (argv.empty())
        return result;
    QStringList arguments;
    for (size_t i = 1; i < argv.size(); ++i)
        arguments << QString::fromStdString(argv[i]);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(argv[0]), arguments);
    if (!process.waitForStarted()) {
        result.output = argv[0] + ": " + process.errorString().toStdString();
        return result;
    }
    // After a time-out the process is killed and exitCode stays -1. A crash, which is not a
    // NormalExit, also leaves -1.
    bool ended = process.waitForFinished(timeoutMs);
    result.output = process.readAll().toStdString();
    if (!ended) {
        process.kill();
        process.waitForFinished();
        result.output += "\n(" + argv[0] + " did not end in time)";
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

std::string BuildDebPackage(const std::string& outDir, std::string* log) {
    // The config sits in the parent of the bin folder.
    const std::string config = fs::path(PINEWICK_BIN_DIR).parent_path() / "CPackConfig.cmake";
    CommandResult cpack = RunCommand({"cpack", "-G", "DEB", "--config", config, "-B", outDir}, 180000);
    if (log != nullptr)
        *log = cpack.output;
    if (cpack.exitCode != 0)
        return {};
    // Returns the first .deb named pinewick_* in directory order; any others are ignored.
    for (const auto& entry : fs::directory_iterator(outDir))
        if (entry.path().extension() == ".deb" && entry.path().filename().string().rfind("pinewick_", 0) == 0)
            return entry.path().string();
    return {};
}

bool UnpackDebPackage(const std::string& deb, const std::string& root, std::string* log) {
    CommandResult unpack = RunCommand({"dpkg", "-x", deb, root});
    if (log != nullptr)
        *log = unpack.output;
    std::error_code ec;
    // Runs even when dpkg failed. A permissions error is kept in ec and makes the result false.
    fs::permissions(root,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    return unpack.exitCode == 0 && !ec;
}

} // namespace pinewick::test
