#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace kavrit::test {

// A long road prints thousands of lines, and a CI log keeps only its head and tail: this
// repeats each failed check, a line each, at the very end, where the tail still shows it.
class FailureRecap : public ::testing::EmptyTestEventListener {
public:
    // Installs one for the program's run; gtest owns it.
    static void install() { ::testing::UnitTest::GetInstance()->listeners().Append(new FailureRecap); }

private:
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        m_test = std::string(info.test_suite_name()) + "." + info.name();
    }

    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        if (!result.failed())
            return;
        std::string message = result.message();
        for (char &c : message)
            if (c == '\n')
                c = '|';
        constexpr std::size_t kKept = 600;
        if (message.size() > kKept)
            message = message.substr(0, kKept) + "…";
        m_lines.push_back(m_test + " at " + (result.file_name() ? result.file_name() : "?") + ":"
                          + std::to_string(result.line_number()) + ": " + message);
    }

    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        if (m_lines.empty())
            return;
        std::cout << "[recap] " << m_lines.size() << " failed check(s):\n";
        for (const std::string &line : m_lines)
            std::cout << "[recap] " << line << "\n";
        std::cout << std::flush;
    }

    std::string m_test;
    std::vector<std::string> m_lines;
};

} // namespace kavrit::test
