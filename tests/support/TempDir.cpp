/*
 * Makes a uniquely named folder with mkdtemp under the system temp folder and, on destruction,
 * gives owner rights back to every folder in it before removing the whole tree. The file helpers
 * build paths with file() and read or write whole files in binary mode.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace pinewick::test {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills in the six X's in place; on failure m_path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

TempDir::~TempDir() {
    if (m_path.empty())
        return;
    std::error_code ec;
    // Owner rights are added to each folder first, so one a test made unwritable or unsearchable
    // does not stop remove_all; every error is ignored.
    for (const auto& entry : fs::recursive_directory_iterator(m_path, ec))
        if (entry.is_directory(ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    WriteBytes(file(name), bytes);
}

std::optional<std::string> TempDir::read(const std::string& name) const {
    // nullopt tells a missing file apart from an empty one.
    if (!exists(name))
        return std::nullopt;
    return ReadBytes(file(name));
}

bool TempDir::exists(const std::string& name) const { return fs::exists(file(name)); }

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Creates or truncates the file; a failed open writes nothing and reports nothing.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    s << in.rdbuf();
    return s.str();
}

} // namespace pinewick::test
