// The stand-in's own PowerShell reader and ConvertTo-Json writer. They must
// agree with Windows PowerShell, not with the program's quoting: a fault in
// either shows up as a disagreement between the two.
#include "ps_encoding.h"
#include "ps_json.h"
#include "ps_literal.h"

#include <QTest>

using namespace cvn::sim;

namespace
{
// A compact form of a value for the case tables.
QString dump(const PsValue& v)
{
    // Each kind gets a short prefix, so the tables can tell the string "1" from the integer 1
    // ("s:1" against "i:1"). Arrays recurse and join their items with commas, so @('a', 1) dumps
    // as "[s:a,i:1]".
    switch (v.kind)
    {
    case PsValue::Kind::Null:
        return "null";
    case PsValue::Kind::Bool:
        return v.boolean ? "b:1" : "b:0";
    case PsValue::Kind::Int:
        return "i:" + QString::number(v.integer);
    case PsValue::Kind::String:
        return "s:" + QString::fromStdString(v.text);
    case PsValue::Kind::Array:
    {
        QStringList parts;
        for (const auto& item : v.items)
            parts << dump(item);
        return "[" + parts.join(",") + "]";
    }
    }
    // This is reached only if kind holds a value outside the listed enumerators. The empty string
    // then fails every comparison instead of falling off the end of the function.
    return {};
}

// The command name and each argument are joined with " | ". A name followed by a separate value
// therefore shows as two parts ("-ScanType | s:QuickScan"), while the colon form keeps name and
// value in one part ("-Force:b:1").
QString dump_command(const PsCommand& cmd)
{
    QStringList parts{QString::fromStdString(cmd.name)};
    for (const auto& arg : cmd.arguments)
    {
        QString part;
        if (arg.name)
            part = "-" + QString::fromStdString(*arg.name) + (arg.colon ? ":" : "");
        if (arg.value)
            part += dump(*arg.value);
        parts << part;
    }
    return parts.join(" | ");
}
} // namespace

class TestSimLiterals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs the source text of one PowerShell value with the dump that parse_value must
    // produce for it.
    void values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("plain") << "'abc'"
                               << "s:abc";
        QTest::addRow("empty") << "''"
                               << "s:";
        QTest::addRow("doubled ascii") << "'it''s'"
                                       << "s:it's";
        // Inside single quotes each of U+2018 to U+201B counts as a quote. Doubling one of them
        // yields that one character, just as a doubled ASCII ' yields '.
        QTest::addRow("doubled U+2018") << "'a\u2018\u2018b'"
                                        << "s:a\u2018b";
        QTest::addRow("doubled U+2019") << "'a\u2019\u2019b'"
                                        << "s:a\u2019b";
        QTest::addRow("doubled U+201A") << "'a\u201A\u201Ab'"
                                        << "s:a\u201Ab";
        QTest::addRow("doubled U+201B") << "'a\u201B\u201Bb'"
                                        << "s:a\u201Bb";
        // PowerShell keeps the second character of a mixed pair.
        QTest::addRow("mixed pair") << "'a\u2019'b'"
                                    << "s:a'b";
        // The delimiters themselves may be typographic: an opening U+2018 and a closing U+201B are
        // both read as single quotes.
        QTest::addRow("typographic delimiters") << "\u2018abc\u201B"
                                                << "s:abc";
        // Single-quoted text is taken verbatim: the backslash, the $ and the backtick all stay.
        QTest::addRow("no expansion in single quotes") << "'C:\\T $x `n'"
                                                       << "s:C:\\T $x `n";
        QTest::addRow("true") << "$true"
                              << "b:1";
        QTest::addRow("false any case") << "$FALSE"
                                        << "b:0";
        QTest::addRow("null") << "$null"
                              << "null";
        QTest::addRow("integer") << "42"
                                 << "i:42";
        QTest::addRow("negative") << "-7"
                                  << "i:-7";
        QTest::addRow("hex") << "0x1F"
                             << "i:31";
        // The int64 bounds are tested at both ends. One past the maximum is refused in
        // refused_values_data, so the minimum must be read as one negative literal and not as the
        // negation of an out-of-range positive number.
        QTest::addRow("int64 max") << "9223372036854775807"
                                   << "i:9223372036854775807";
        QTest::addRow("int64 min") << "-9223372036854775808"
                                   << "i:-9223372036854775808";
        QTest::addRow("empty array") << "@()"
                                     << "[]";
        QTest::addRow("array") << "@('a', 1, $true)"
                               << "[s:a,i:1,b:1]";
        // CRLF line breaks inside @() separate elements the same way commas do.
        QTest::addRow("array over lines") << "@(\r\n'a'\r\n'b'\r\n)"
                                          << "[s:a,s:b]";
        QTest::addRow("comma list") << "'a' , 'b',3"
                                    << "[s:a,s:b,i:3]";
        // A leading comma wraps the single value in a one-element array.
        QTest::addRow("unary comma") << ",'x'"
                                     << "[s:x]";
        // In double quotes the backtick escapes, so `t becomes a tab and `" becomes a literal
        // quote.
        QTest::addRow("double quotes escapes") << "\"a`tb`\"c\""
                                               << "s:a\tb\"c";
        QTest::addRow("double quotes doubled") << "\"say \"\"hi\"\"\""
                                               << "s:say \"hi\"";
        // An unknown variable inside double quotes expands to nothing. The same $name standing
        // alone as a value is refused (see "unknown variable" below).
        QTest::addRow("undefined variable expands to nothing") << "\"x$undefinedvar!\""
                                                               << "s:x!";
        QTest::addRow("typographic double quotes") << "\u201Cab\u201D"
                                                   << "s:ab";
    }

    void values()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Every row here must parse without throwing; a PsParseError fails the row instead of
        // comparing.
        QCOMPARE(dump(parse_value(text.toStdString())), expected);
    }

    // Every row must make parse_value throw PsParseError, as checked in refused_values.
    void refused_values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("unterminated") << "'abc";
        // The final two quotes form a doubled quote, which is a literal ', so the string never
        // closes.
        QTest::addRow("unterminated by doubled quote") << "'abc''";
        // This is one past the int64 maximum accepted in values_data.
        QTest::addRow("overflow") << "9223372036854775808";
        QTest::addRow("open array") << "@('a'";
        QTest::addRow("unknown variable") << "$foo";
        QTest::addRow("subexpression") << "\"$(Get-Date)\"";
        // Two values without a comma between them are refused, whereas the comma list in
        // values_data is accepted.
        QTest::addRow("two values") << "'a' 'b'";
        QTest::addRow("bare word in an expression") << "abc";
        // Found by fuzzing: nesting deep enough to exhaust the reader's stack is a parse error instead.
        QTest::addRow("arrays nested too deeply")
            << QString(200, QLatin1Char('@')).replace(QLatin1String("@"), QLatin1String("@(")) +
                   QString(200, QLatin1Char(')'));
        // 5000 nested parentheses must likewise end in PsParseError, the same as the 200 nested @(
        // above.
        QTest::addRow("parentheses nested too deeply")
            << QString(5000, QLatin1Char('(')) + QString(5000, QLatin1Char(')'));
    }

    // Fifty levels of @( must still parse, so the nesting limit lies between 50 and the 200
    // refused above. The dump is a single "[i:1]", so wrapping an array in @() yields that array,
    // not a deeper one.
    void nesting_within_the_bound()
    {
        const QString text = QString(50, QLatin1Char('@')).replace(QLatin1String("@"), QLatin1String("@(")) +
                             QStringLiteral("1") + QString(50, QLatin1Char(')'));
        QCOMPARE(dump(parse_value(text.toStdString())), QStringLiteral("[i:1]"));
    }

    void refused_values()
    {
        QFETCH(QString, text);
        // The row fails if nothing is thrown or if the exception is of another type.
        QVERIFY_THROWS_EXCEPTION(PsParseError, parse_value(text.toStdString()));
    }

    // A -Name followed by a blank and a value comes out as two arguments, while -Name:value stays
    // one argument.
    void commands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("flag") << "Set-MpPreference -DisableRealtimeMonitoring $false"
                              << "Set-MpPreference | -DisableRealtimeMonitoring | b:0";
        QTest::addRow("list") << "Add-MpPreference -ExclusionPath 'C:\\a b', 'D:\\c'"
                              << "Add-MpPreference | -ExclusionPath | [s:C:\\a b,s:D:\\c]";
        QTest::addRow("colon form") << "Set-MpPreference -Force:$true"
                                    << "Set-MpPreference | -Force:b:1";
        // An unquoted word after a parameter is read as a string argument.
        QTest::addRow("bare word") << "Start-MpScan -ScanType QuickScan"
                                   << "Start-MpScan | -ScanType | s:QuickScan";
        // -AsJob and 5 come out as two separate arguments, the same shape as the flag row. Nothing
        // in the reader decides here whether a parameter is a switch.
        QTest::addRow("switch then value") << "Update-MpSignature -AsJob 5"
                                           << "Update-MpSignature | -AsJob | i:5";
        // An injection attempt that was quoted correctly stays one value.
        QTest::addRow("quoted injection") << "Add-MpPreference -ExclusionPath 'x''; Remove-Item C:\\ -Recurse; '''"
                                          << "Add-MpPreference | -ExclusionPath | s:x'; Remove-Item C:\\ -Recurse; '";
        // The doubled U+2019 is one literal quote character, so "; b" stays inside the string
        // instead of ending the statement.
        QTest::addRow("typographic injection") << "Add-MpPreference -ExclusionPath 'a\u2019\u2019; b'"
                                               << "Add-MpPreference | -ExclusionPath | s:a\u2019; b";
    }

    void commands()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(dump_command(parse_command(text.toStdString())), expected);
    }

    // Every row must make parse_command throw. Pipelines, a second line, the & call operator and
    // unterminated text are all refused, so only one plain command is accepted.
    void refused_commands_data()
    {
        QTest::addColumn<QString>("text");
        // A quoting fault in the program turns into a second statement, which
        // must never run as part of the first.
        QTest::addRow("broken quote") << "Add-MpPreference -ExclusionPath 'x'; Remove-Item C:\\ '";
        QTest::addRow("pipeline") << "Get-MpPreference | Out-Null";
        QTest::addRow("second line") << "Set-MpPreference -A 1\r\nRemove-Item x";
        QTest::addRow("script block call") << "& { 1 }";
        QTest::addRow("unterminated") << "Add-MpPreference -ExclusionPath 'x";
    }

    void refused_commands()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(PsParseError, parse_command(text.toStdString()));
    }

    void templates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("expected");
        // This row matches even though the case differs from the template and the blanks around
        // the commas vary. Literal words therefore compare regardless of case, and the spacing in
        // a list does not matter.
        QTest::addRow("select list") << "get-mppreference | Select-Object A,B , C"
                                     << "Get-MpPreference | Select-Object %L"
                                     << "[s:A,s:B,s:C]";
        // A blank in the template may match no blank in the text where a symbol such as "]" or "="
        // stands next to it.
        QTest::addRow("no blank needed at a symbol") << "$out['x']=$null"
                                                     << "$out[%S] = $null"
                                                     << "s:x";
        QTest::addRow("literal captures") << "Invoke-CvnAction 3 'k' 'it''s' 'cmd'"
                                          << "Invoke-CvnAction %I %S %S %S"
                                          << "i:3 s:k s:it's s:cmd";
        QTest::addRow("ids") << "@{LogName='L'; Id=1121,1122} -MaxEvents 200"
                             << "@{LogName=%S; Id=%N} -MaxEvents %I"
                             << "s:L [i:1121,i:1122] i:200";
        QTest::addRow("rest") << "# tail: anything 'here'"
                              << "# tail: %R"
                              << "s:anything 'here'";
        QTest::addRow("value") << "$paths = @('a','b')"
                               << "$paths = %V"
                               << "[s:a,s:b]";
        // %W cannot split "Select-ObjectA", so the literal word before it has to end at a word
        // boundary.
        QTest::addRow("glued words refused") << "Select-ObjectA"
                                             << "Select-Object %W"
                                             << "no match";
        // The whole text must be consumed; anything left over after the template gives no match.
        QTest::addRow("trailing text refused") << "Get-MpPreference; x"
                                               << "Get-MpPreference"
                                               << "no match";
        QTest::addRow("unterminated literal refused") << "$rp = 'abc"
                                                      << "$rp = %S"
                                                      << "no match";
    }

    // The captures are joined with spaces, and an empty optional becomes "no match", so refused
    // rows compare in the same way as matching ones.
    void templates()
    {
        QFETCH(QString, text);
        QFETCH(QString, tmpl);
        QFETCH(QString, expected);
        const auto captures = match_template(text.toStdString(), tmpl.toStdString());
        QString got = "no match";
        if (captures)
        {
            QStringList parts;
            for (const auto& c : *captures)
                parts << dump(c);
            got = parts.join(" ");
        }
        QCOMPARE(got, expected);
    }

    // Each row gives the JSON input, a depth, the compress flag and the exact text that
    // convert_to_json must write.
    void convert_to_json_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("expected");
        QTest::addRow("escapes") << "{\"a\":\"it's <b>&\\\\\\\"\"}" << 2 << true
                                 << "{\"a\":\"it\\u0027s \\u003cb\\u003e\\u0026\\\\\\\"\"}";
        QTest::addRow("control characters") << "[\"\\u0001\\n\"]" << 2 << true << "[\"\\u0001\\n\"]";
        // Non-ASCII characters are written as they are, not escaped.
        QTest::addRow("non-ascii stays") << "[\"\u00e4\u2019\"]" << 2 << true << "[\"\u00e4\u2019\"]";
        // With depth 1, the top object and a's object are expanded, but b's value lies one level
        // deeper. It is therefore written as a string in @{key=value; ...} form, with its array
        // [1,2] joined by a space.
        QTest::addRow("depth cut") << "{\"a\":{\"b\":{\"c\":1,\"d\":[1,2]}}}" << 1 << true
                                   << "{\"a\":{\"b\":\"@{c=1; d=1 2}\"}}";
        // An array nested below the depth is cut the same way: the inner [1,2] becomes the string
        // "1 2".
        QTest::addRow("array cut") << "{\"a\":[[1,2]]}" << 1 << true << "{\"a\":[\"1 2\"]}";
        // Pretty output uses CRLF and indents keys by four spaces, with two spaces after the
        // colon. The "[" opens at column 4+4+2 = 10, its elements sit at 14 and the closing "]"
        // returns to 10.
        QTest::addRow("pretty") << "{\"a\":1,\"b\":[1,2]}" << 2 << false
                                << "{\r\n    \"a\":  1,\r\n    \"b\":  [\r\n              1,\r\n              2\r\n"
                                   "          ]\r\n}";
        // An empty array still gets its opening line, one empty line and the closing bracket at
        // column 10.
        QTest::addRow("pretty empty list")
            << "{\"a\":[]}" << 2 << false << "{\r\n    \"a\":  [\r\n\r\n          ]\r\n}";
    }

    void convert_to_json()
    {
        QFETCH(QString, value);
        QFETCH(int, depth);
        QFETCH(bool, compress);
        QFETCH(QString, expected);
        const json v = json::parse(value.toStdString());
        QCOMPARE(QString::fromStdString(cvn::sim::convert_to_json(v, depth, compress)), expected);
    }

    void dates_as_powershell_writes_them()
    {
        json obj = json::object();
        // make_date takes a count of milliseconds, which appears unchanged inside the Date(...)
        // text; the null member is written as null.
        obj["When"] = make_date(1700000000000);
        obj["Never"] = nullptr;
        QCOMPARE(QString::fromStdString(cvn::sim::convert_to_json(obj, 2, true)),
                 QString("{\"When\":\"\\/Date(1700000000000)\\/\",\"Never\":null}"));
        // Any JSON reader sees the documented "/Date(ms)/" text.
        QCOMPARE(
            QString::fromStdString(json::parse(cvn::sim::convert_to_json(obj, 2, true))["When"].get<std::string>()),
            QString("/Date(1700000000000)/"));
    }

    // The script mixes CRLF, non-ASCII text and U+1F600, which lies outside the BMP, so the round
    // trip covers characters that need more than one code unit.
    void encoded_commands()
    {
        const std::string script = "$env:PSModulePath = \"$PSHOME\\Modules\"\r\n'\u00e4\u2019\U0001F600'";
        const std::string encoded = encode_command(script);
        // value_or("?") turns a failed decode into "?", so a failure shows up in the comparison
        // instead of throwing.
        QCOMPARE(decode_encoded_command(encoded).value_or("?"), script);
        // "JAA=" is the single byte '$': the odd byte cannot be a UTF-16 unit.
        QCOMPARE(decode_encoded_command("JAA=").value_or("?"), std::string("$"));
        // A truncated input still decodes, to U+FFFD, whereas text that is not base64 at all
        // yields no value.
        QCOMPARE(decode_encoded_command("JA==").value_or("?"), std::string("\uFFFD"));
        QVERIFY(!decode_encoded_command("not*base64").has_value());
    }

    void command_line_length()
    {
        // "a" counts 1, "b c" needs quotes and counts 5, and the empty argument becomes "" and
        // counts 2. One separator before each later argument adds 2, which gives 10 in all.
        QCOMPARE(windows_command_line_length({"a", "b c", ""}), std::size_t(1 + 1 + 5 + 1 + 2));
        // The length counts UTF-16 units: ä is one unit and U+1F600 is two, giving 3.
        QCOMPARE(windows_command_line_length({"\u00e4\U0001F600"}), std::size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestSimLiterals)
#include "tst_sim_literals.moc"
