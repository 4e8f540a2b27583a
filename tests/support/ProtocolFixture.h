// A fixture for tests of the protocol code: the shared state is restored
// after each test, and message boxes are recorded instead of shown.
#pragma once

#include "app/AppState.h"
#include "win/WinTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pinewick::test {

struct ShownMessage {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

class ProtocolFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the client at 127.0.0.1:port with the given context.
    void UseServer(int port, const char16_t* context = u"oa");

    std::vector<ShownMessage> m_messages;

private:
    AppState m_saved;
};

} // namespace pinewick::test
