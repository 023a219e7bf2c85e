# Judges scripts with PowerShell's own parser, many in one process. The program's scripts target Windows
# PowerShell 5.1, whose parser refuses syntax that PowerShell 7 accepts, so those tokens and constructs count
# as problems too. Expects $CvnScriptListPath: a JSON array of { Name, Path }. Emits { Name, Problems } each.

$sevenOnlyTokens = @(
    [System.Management.Automation.Language.TokenKind]::AndAnd,
    [System.Management.Automation.Language.TokenKind]::OrOr,
    [System.Management.Automation.Language.TokenKind]::QuestionQuestion,
    [System.Management.Automation.Language.TokenKind]::QuestionQuestionEquals,
    [System.Management.Automation.Language.TokenKind]::QuestionDot,
    [System.Management.Automation.Language.TokenKind]::QuestionLBracket)

function Get-SevenOnlyTokens($Tokens) {
    foreach ($token in $Tokens) {
        if ($sevenOnlyTokens -contains $token.Kind) {
            "PowerShell 7 only: $($token.Kind) '$($token.Text)' at line $($token.Extent.StartLineNumber)"
        }
        # Expandable strings carry the tokens of their subexpressions.
        if ($token -is [System.Management.Automation.Language.StringExpandableToken] -and $null -ne $token.NestedTokens) {
            Get-SevenOnlyTokens $token.NestedTokens
        }
    }
}

$list = Get-Content -LiteralPath $CvnScriptListPath -Raw -Encoding UTF8 | ConvertFrom-Json
foreach ($entry in $list) {
    $text = [System.IO.File]::ReadAllText($entry.Path, [System.Text.Encoding]::UTF8)
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseInput($text, [ref]$tokens, [ref]$errors)
    $problems = New-Object System.Collections.ArrayList
    foreach ($e in $errors) {
        [void]$problems.Add("parse error at line $($e.Extent.StartLineNumber): $($e.Message)")
    }
    foreach ($p in @(Get-SevenOnlyTokens $tokens)) {
        [void]$problems.Add($p)
    }
    $constructs = $ast.FindAll({
            param($node)
            $node -is [System.Management.Automation.Language.TernaryExpressionAst] -or
            $node -is [System.Management.Automation.Language.PipelineChainAst]
        }, $true)
    foreach ($node in $constructs) {
        [void]$problems.Add("PowerShell 7 only: $($node.GetType().Name) at line $($node.Extent.StartLineNumber)")
    }
    [ordered]@{ Name = $entry.Name; Problems = @($problems) }
}
