// A temporary folder for one test, removed with everything in it afterwards
// (permissions a test took away are given back first), and whole-file reads
// and writes.
#pragma once

#include <optional>
#include <string>

namespace pinewick::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "pinewick");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string m_path;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

} // namespace pinewick::test
