# Judges exclusion entries with the fleet script's own twin of the program's exclusion check, in one
# PowerShell 7 process. Only the script's function definitions and its generated Cvn* lists are loaded from
# its syntax tree: its body (preconditions, engine, exit) never runs.
# Expects $CvnScriptPath (a generated script), $CvnCasesPath (a JSON array of {List, Entry}),
# $CvnListCasesPath (a JSON array of {Listed, Added}: address lists that grow) and $CvnEnvironmentPath (a JSON
# object: LocalSystem's environment to judge with). Emits one result map per case, one per list case, then the
# environment the script itself builds from the stand-in registry in $CvnRegistryPath.

$tokens = $null
$errors = $null
$ast = [System.Management.Automation.Language.Parser]::ParseFile($CvnScriptPath, [ref]$tokens, [ref]$errors)
if ($errors.Count -gt 0) { throw ('the script does not parse: ' + $errors[0].Message) }
foreach ($statement in $ast.EndBlock.Statements) {
    $isList = $statement -is [System.Management.Automation.Language.AssignmentStatementAst] -and
        $statement.Left -is [System.Management.Automation.Language.VariableExpressionAst] -and
        $statement.Left.VariablePath.UserPath -like 'Cvn*'
    if ($statement -is [System.Management.Automation.Language.FunctionDefinitionAst] -or $isList) {
        . ([scriptblock]::Create($statement.Extent.Text))
    }
}

function ConvertTo-HashTable($Object) {
    $table = @{}
    foreach ($property in $Object.PSObject.Properties) { $table[$property.Name] = $property.Value }
    return $table
}

$environment = ConvertTo-HashTable (Get-Content -LiteralPath $CvnEnvironmentPath -Raw -Encoding UTF8 | ConvertFrom-Json)
foreach ($case in (Get-Content -LiteralPath $CvnCasesPath -Raw -Encoding UTF8 | ConvertFrom-Json)) {
    $judged = Get-CvnExclusionVerdict -List $case.List -Entry $case.Entry -Environment $environment
    [ordered]@{ List = $case.List; Entry = $case.Entry; Verdict = $judged['Verdict']; Codes = @($judged['Codes']) }
}
foreach ($case in (Get-Content -LiteralPath $CvnListCasesPath -Raw -Encoding UTF8 | ConvertFrom-Json)) {
    $judged = Get-CvnAddressListVerdict -Listed @($case.Listed) -Added @($case.Added)
    [ordered]@{ Verdict = $judged['Verdict']; Codes = @($judged['Codes']); Entries = @($judged['Entries']) }
}

# The registry as the script reads it, by key; a key that is not listed does not exist.
$global:CvnRegistry = ConvertTo-HashTable (Get-Content -LiteralPath $CvnRegistryPath -Raw -Encoding UTF8 | ConvertFrom-Json)
function global:Get-ItemProperty {
    [CmdletBinding()]
    param([string]$LiteralPath)
    if (-not $global:CvnRegistry.ContainsKey($LiteralPath)) {
        $exception = [System.Management.Automation.ItemNotFoundException]::new("Cannot find path '$LiteralPath' because it does not exist.")
        Write-Error -Exception $exception -Category ObjectNotFound
        return
    }
    $object = [ordered]@{}
    foreach ($property in $global:CvnRegistry[$LiteralPath].PSObject.Properties) { $object[$property.Name] = $property.Value }
    $object['PSPath'] = "Microsoft.PowerShell.Core\Registry::$LiteralPath"
    [pscustomobject]$object
}
$built = Get-CvnSystemEnvironment
$sorted = [ordered]@{}
foreach ($name in ($built.Keys | Sort-Object)) { $sorted[$name] = $built[$name] }
[ordered]@{ Environment = $sorted }
