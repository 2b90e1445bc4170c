// Message boxes under RX300_TEST_DISMISS_BOXES, as the program run by tests shows them: the text
// goes to standard error and the box answers with its default button without showing.
#include "platform/window/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/window/dialog_template.h"
#include "tests/app/window_driver.h"

namespace {

struct DismissCase {
    const char* name;
    UINT type;
    int answer;
};

void PrintTo(const DismissCase& c, std::ostream* os) {
    *os << c.name;
}

class DismissedBoxTest : public ::testing::TestWithParam<DismissCase> {
  protected:
    void SetUp() override { setenv("RX300_TEST_DISMISS_BOXES", "1", 1); }
    void TearDown() override { unsetenv("RX300_TEST_DISMISS_BOXES"); }
};

TEST_P(DismissedBoxTest, PrintsTheTextAndAnswersWithTheDefaultButton) {
    const DismissCase& c = GetParam();
    ::testing::internal::CaptureStderr();
    const int answer = MessageBoxA(nullptr, "Stop?", "Caption", c.type);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Caption: Stop?\n");
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(rxtest::OpenBox(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DismissedBoxTest,
    ::testing::Values(DismissCase{"Ok", MB_OK | MB_ICONSTOP, IDOK},
                      DismissCase{"YesNoDefaultNo", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2,
                                  IDNO},
                      DismissCase{"YesNoDefaultYes", MB_YESNO | MB_ICONQUESTION, IDYES}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
