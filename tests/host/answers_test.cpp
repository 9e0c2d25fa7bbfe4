// Message boxes answered at the terminal: the buttons by name, y and n,
// garbage asked again, the end of input taking the button that changes nothing.
#include "host_fixture.h"

#include <deque>

namespace hosttest {
namespace {

// One terminal exchange: the kind of box, the lines typed in order, the button expected back and
// how many times the question should be asked.
struct Case {
    int box;
    std::vector<std::string> typed;
    int answer;
    std::size_t asked;
};

// Each case installs an asker that records the question and hands back the next typed line, so the
// count of questions is the count of lines read. An empty line takes the default (Yes), and end of
// input takes No or Cancel.
TEST_F(HostFixture, TerminalAnswersNameTheButtonsAndAskAgainForAnythingElse) {
    const std::string eof = hostsim::kEndOfInput;
    const Case cases[] = {
        {MSGBOX_YESNO, {"n"}, ACTIONBUTTON_NO, 1},
        {MSGBOX_YESNO, {"y"}, ACTIONBUTTON_YES, 1},
        {MSGBOX_YESNO, {"No"}, ACTIONBUTTON_NO, 1},
        {MSGBOX_YESNO, {"maybe", "sure", "no"}, ACTIONBUTTON_NO, 3},
        {MSGBOX_YESNO, {""}, ACTIONBUTTON_YES, 1},
        {MSGBOX_YESNO, {eof}, ACTIONBUTTON_NO, 1},
        {MSGBOX_YESNO, {"garbage", eof}, ACTIONBUTTON_NO, 2},
        {MSGBOX_YESNOCANCEL, {eof}, ACTIONBUTTON_CANCEL, 1},
        {MSGBOX_OKCANCEL, {"4"}, ACTIONBUTTON_CANCEL, 1},
        {MSGBOX_OKCANCEL, {"n", eof}, ACTIONBUTTON_CANCEL, 2},  // no No button: n asks again
        {MSGBOX_OK, {eof}, ACTIONBUTTON_OK, 1},
    };
    for (const Case& c : cases) {
        std::deque<std::string> lines(c.typed.begin(), c.typed.end());
        std::vector<std::string> questions;
        hostsim::setTerminalAsker([&](const std::string& q) {
            questions.push_back(q);
            std::string line = lines.front();
            lines.pop_front();
            return line;
        });
        const int answer = mdlDialog_openMessageBox(c.box, u"Remove the specks?", MSGBOX_ICON_QUESTION);
        // The first typed line is streamed into the failure message so a failing case can be told
        // apart.
        EXPECT_EQ(answer, c.answer) << c.typed.front();
        EXPECT_EQ(questions.size(), c.asked) << c.typed.front();
        // The asker captures this iteration's lines and questions by reference; clearing it keeps
        // a later box from calling into them after they go out of scope.
        hostsim::setTerminalAsker(nullptr);
    }
}

// The question is the message, a newline, then the buttons in brackets with the default one
// capitalised; a line that names no button is quoted back before the buttons are asked again.
TEST_F(HostFixture, TheQuestionShowsTheButtonsWithTheDefaultCapitalised) {
    std::vector<std::string> questions;
    std::deque<std::string> lines = {"perhaps", "n"};
    hostsim::setTerminalAsker([&](const std::string& q) {
        questions.push_back(q);
        std::string line = lines.front();
        lines.pop_front();
        return line;
    });
    EXPECT_EQ(mdlDialog_openMessageBox(MSGBOX_YESNO, u"Remove the specks?", MSGBOX_ICON_QUESTION), ACTIONBUTTON_NO);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Remove the specks?\n[Yes/no] ");
    EXPECT_EQ(questions[1], "\"perhaps\" is not one of the buttons: [Yes/no] ");
    hostsim::setTerminalAsker(nullptr);
}

}  // namespace
}  // namespace hosttest
