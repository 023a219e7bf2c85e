// The small harness of the Windows platform tests: plain programs, since there
// is no Qt Test for Windows on the build machines. Each check prints a line
// only when it fails; figures worth reading are printed as "figure: ...";
// the last line is "N passed, N failed" and the exit code is 1 on any failure.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace cvn::wintest
{
class Checks
{
public:
    // Records one check; a failure prints its name and the detail.
    bool check(bool ok, const std::string& name, const std::string& detail = {})
    {
        if (ok)
            ++m_passed;
        else
        {
            ++m_failed;
            std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
        }
        std::fflush(stdout);
        return ok;
    }

    bool equal(const std::string& got, const std::string& want, const std::string& name)
    {
        return check(got == want, name, "got '" + got + "', want '" + want + "'");
    }

    // Runs one group of checks; an exception escaping it is one failure.
    void group(const char* name, const std::function<void(Checks&)>& body)
    {
        try
        {
            body(*this);
        }
        catch (const std::exception& e)
        {
            check(false, name, std::string("unexpected exception: ") + e.what());
        }
    }

    static void figure(const std::string& text)
    {
        std::printf("figure: %s\n", text.c_str());
        std::fflush(stdout);
    }

    // Prints the summary line; the program's exit code.
    int finish() const
    {
        std::printf("%d passed, %d failed\n", m_passed, m_failed);
        return m_failed == 0 ? 0 : 1;
    }

private:
    int m_passed = 0;
    int m_failed = 0;
};

// ASCII letters in lower case, for the case-blind parts of Windows paths.
inline std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A path as the UTF-8 text the platform layer takes.
inline std::string utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Bytes as lower-case hex, for messages about binary data.
inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}
} // namespace cvn::wintest
