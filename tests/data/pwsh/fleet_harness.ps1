# Runs a generated fleet script against stand-in Defender, registry, WMI and ACL commands, once per case, in
# one PowerShell 7 process. Functions win over cmdlets of the same name, and the ACL, CIM and registry
# cmdlets do not exist on Linux at all, so nothing real is ever touched.
# Expects $CvnScriptPath (the script copy whose identity check calls Get-CvnTestPrincipal) and
# $CvnCasesPath (a JSON array of cases, see tst_fleet_script_pwsh.cpp; a case's Script names another such
# copy). Emits one result map per case.

$env:COMPUTERNAME = 'PC01'

$global:CvnListParams = @(
    'ExclusionPath', 'ExclusionExtension', 'ExclusionProcess', 'ExclusionIpAddress',
    'ControlledFolderAccessAllowedApplications', 'ControlledFolderAccessProtectedFolders',
    'AttackSurfaceReductionOnlyExclusions', 'AttackSurfaceReductionRules_Ids',
    'AttackSurfaceReductionRules_RuleSpecificExclusions_Id', 'AttackSurfaceReductionRules_RuleSpecificExclusions')
$global:CvnActionCodes = @{ 'Disabled' = 0; 'Enabled' = 1; 'AuditMode' = 2; 'Warn' = 6 }

# Defender's own types: flags are [bool], modes [byte], the timeout [uint32], lists [string[]], ASR modes [byte[]].
function ConvertTo-StubValue([string]$Name, $Value) {
    if ($null -eq $Value) { return $null }
    if ($Name -like 'Disable*' -or $Name -like 'Allow*') { return [bool]$Value }
    if ($Name -eq 'AttackSurfaceReductionRules_Actions') { return , ([byte[]]@($Value)) }
    if ($global:CvnListParams -contains $Name) { return , ([string[]]@($Value)) }
    if ($Name -eq 'CloudExtendedTimeout') { return [uint32]$Value }
    return [byte]$Value
}

function Add-StubWrite([string]$Text) {
    [void]$global:CvnWrites.Add($Text)
}

function Test-StubRefused([string]$Key) {
    if ($global:CvnMachine.Fail -contains $Key) { throw "Operation failed by stub: $Key" }
    return ($global:CvnMachine.Ignore -contains $Key)
}

function Add-StubListEntry([string]$Name, $Value) {
    $current = @($global:CvnMachine.Prefs[$Name] | Where-Object { $null -ne $_ })
    $global:CvnMachine.Prefs[$Name] = @($current + $Value)
}

$GetMpPreferenceStub = {
    [CmdletBinding()]
    param()
    [void]$global:CvnCalls.Add('Get-MpPreference')
    if ($global:CvnMachine.StartingFor -gt 0) {
        $global:CvnMachine.StartingFor--
        throw 'The service cannot be started right now (stub: Defender still starting).'
    }
    $object = [ordered]@{}
    foreach ($name in $global:CvnMachine.Prefs.Keys) {
        $object[$name] = ConvertTo-StubValue $name $global:CvnMachine.Prefs[$name]
    }
    [pscustomobject]$object
}

function global:Set-MpPreference {
    [CmdletBinding()]
    param(
        [bool]$DisableRealtimeMonitoring, [bool]$DisableBehaviorMonitoring, [bool]$DisableIOAVProtection,
        [bool]$DisableScriptScanning, [bool]$DisableEmailScanning, [bool]$DisableArchiveScanning,
        [bool]$DisableRemovableDriveScanning, [bool]$DisableScanningNetworkFiles, [bool]$DisableBlockAtFirstSeen,
        [int]$MAPSReporting, [int]$SubmitSamplesConsent, [int]$CloudBlockLevel, [int]$CloudExtendedTimeout,
        [int]$PUAProtection, [int]$EnableNetworkProtection, [int]$EnableControlledFolderAccess,
        [bool]$AllowNetworkProtectionOnWinServer, [bool]$AllowNetworkProtectionDownLevel,
        [bool]$AllowDatagramProcessingOnWinServer)
    foreach ($name in @($PSBoundParameters.Keys)) {
        if ([System.Management.Automation.PSCmdlet]::CommonParameters -contains $name) { continue }
        $value = $PSBoundParameters[$name]
        Add-StubWrite ("Set-MpPreference -$name " + [string]$value)
        if (Test-StubRefused $name) { continue }
        $global:CvnMachine.Prefs[$name] = $value
    }
    # The real cmdlet may hand back CIM output; the script must not let it into its results.
    [pscustomobject]@{ ReturnValue = 0 }
}

$AddMpPreferenceStub = {
    [CmdletBinding()]
    param(
        [string[]]$AttackSurfaceReductionRules_Ids, [string[]]$AttackSurfaceReductionRules_Actions,
        [string[]]$ExclusionPath, [string[]]$ExclusionExtension, [string[]]$ExclusionProcess,
        [string[]]$ExclusionIpAddress, [string[]]$ControlledFolderAccessAllowedApplications,
        [string[]]$ControlledFolderAccessProtectedFolders, [string[]]$AttackSurfaceReductionOnlyExclusions,
        [string[]]$AttackSurfaceReductionRules_RuleSpecificExclusions_Id,
        [string[]]$AttackSurfaceReductionRules_RuleSpecificExclusions)
    $bound = $PSBoundParameters
    if ($bound.ContainsKey('AttackSurfaceReductionRules_Ids')) {
        $guid = $AttackSurfaceReductionRules_Ids[0]
        $action = $AttackSurfaceReductionRules_Actions[0]
        Add-StubWrite "Add-MpPreference -AttackSurfaceReductionRules_Ids $guid -AttackSurfaceReductionRules_Actions $action"
        if (-not $global:CvnActionCodes.ContainsKey($action)) { throw "Cannot convert value '$action' to ASRRuleActionType" }
        if (Test-StubRefused "ASR:$guid") { return }
        $ids = @($global:CvnMachine.Prefs['AttackSurfaceReductionRules_Ids'] | Where-Object { $null -ne $_ })
        $codes = @($global:CvnMachine.Prefs['AttackSurfaceReductionRules_Actions'] | Where-Object { $null -ne $_ })
        $at = [array]::IndexOf(@($ids | ForEach-Object { $_.ToLowerInvariant() }), $guid.ToLowerInvariant())
        if ($at -ge 0) {
            $codes[$at] = $global:CvnActionCodes[$action]
        } else {
            $ids += $guid
            $codes += $global:CvnActionCodes[$action]
        }
        $global:CvnMachine.Prefs['AttackSurfaceReductionRules_Ids'] = $ids
        $global:CvnMachine.Prefs['AttackSurfaceReductionRules_Actions'] = $codes
    } elseif ($bound.ContainsKey('AttackSurfaceReductionRules_RuleSpecificExclusions_Id')) {
        $guid = $AttackSurfaceReductionRules_RuleSpecificExclusions_Id[0]
        $path = $AttackSurfaceReductionRules_RuleSpecificExclusions[0]
        Add-StubWrite "Add-MpPreference -AttackSurfaceReductionRules_RuleSpecificExclusions_Id $guid -AttackSurfaceReductionRules_RuleSpecificExclusions $path"
        if (Test-StubRefused 'AttackSurfaceReductionRules_RuleSpecificExclusions') { return }
        Add-StubListEntry 'AttackSurfaceReductionRules_RuleSpecificExclusions_Id' $guid
        Add-StubListEntry 'AttackSurfaceReductionRules_RuleSpecificExclusions' $path
    } else {
        foreach ($name in @($bound.Keys)) {
            if ([System.Management.Automation.PSCmdlet]::CommonParameters -contains $name) { continue }
            foreach ($value in $bound[$name]) {
                Add-StubWrite "Add-MpPreference -$name $value"
                if (Test-StubRefused $name) { continue }
                Add-StubListEntry $name $value
            }
        }
    }
    [pscustomobject]@{ ReturnValue = 0 }
}

# A platform whose Add-MpPreference predates per-rule exclusions.
$OldAddMpPreferenceStub = {
    [CmdletBinding()]
    param([string[]]$AttackSurfaceReductionRules_Ids, [string[]]$AttackSurfaceReductionRules_Actions,
        [string[]]$ExclusionPath)
    Add-StubWrite 'Add-MpPreference (old platform)'
}

# The policy registry: a missing key fails like the registry provider (ItemNotFoundException), a key marked
# 'DENIED' fails like a key the caller may not read.
function global:Get-ItemProperty {
    [CmdletBinding()]
    param([string]$LiteralPath)
    [void]$global:CvnCalls.Add("Get-ItemProperty $LiteralPath")
    $key = $global:CvnMachine.Registry[$LiteralPath]
    if ($null -eq $key) {
        $exception = [System.Management.Automation.ItemNotFoundException]::new("Cannot find path '$LiteralPath' because it does not exist.")
        Write-Error -Exception $exception -Category ObjectNotFound
        return
    }
    if ($key -is [string] -and $key -eq 'DENIED') {
        throw [System.Security.SecurityException]::new('Requested registry access is not allowed.')
    }
    $object = [ordered]@{}
    foreach ($name in $key.Keys) { $object[$name] = $key[$name] }
    $object['PSPath'] = "Microsoft.PowerShell.Core\Registry::$LiteralPath"
    $object['PSProvider'] = 'Microsoft.PowerShell.Core\Registry'
    [pscustomobject]$object
}

function global:Get-CimInstance {
    [CmdletBinding()]
    param([string]$ClassName)
    if ($ClassName -ne 'Win32_OperatingSystem' -or $null -eq $global:CvnMachine.ProductType) {
        throw 'Invalid class (stub: no WMI)'
    }
    $os = [ordered]@{ ProductType = [uint32]$global:CvnMachine.ProductType }
    # Win32_OperatingSystem reports the build as text.
    if ($null -ne $global:CvnMachine.Build) { $os['BuildNumber'] = [string]$global:CvnMachine.Build }
    [pscustomobject]$os
}

function global:Start-Sleep {
    param([int]$Seconds)
    [void]$global:CvnSleeps.Add($Seconds)
}

# Ownership and writers of the log folder and file, by path; everything else reads as owned by Administrators,
# with full control for Administrators and SYSTEM (and an inherit-only entry for CREATOR OWNER, which grants
# nothing on the item itself).
function global:Get-Acl {
    param([string]$LiteralPath)
    $owner = 'S-1-5-32-544'
    if ($global:CvnMachine.Owners.ContainsKey($LiteralPath)) { $owner = $global:CvnMachine.Owners[$LiteralPath] }
    $writers = @('S-1-5-32-544', 'S-1-5-18')
    if ($global:CvnMachine.Writers.ContainsKey($LiteralPath)) { $writers += @($global:CvnMachine.Writers[$LiteralPath]) }
    $rules = @()
    foreach ($sid in $writers) {
        $rules += [pscustomobject]@{ AccessControlType = 'Allow'; PropagationFlags = 0; FileSystemRights = 0x1F01FF; IdentityReference = [pscustomobject]@{ Value = $sid } }
    }
    $rules += [pscustomobject]@{ AccessControlType = 'Allow'; PropagationFlags = 2; FileSystemRights = 0x10000000; IdentityReference = [pscustomobject]@{ Value = 'S-1-5-11' } }
    $rules += [pscustomobject]@{ AccessControlType = 'Allow'; PropagationFlags = 0; FileSystemRights = 0x1200A9; IdentityReference = [pscustomobject]@{ Value = 'S-1-5-32-545' } }
    $acl = [pscustomobject]@{ Path = $LiteralPath; Owner = $owner; Sddl = $null; Rules = $rules }
    $acl | Add-Member -MemberType ScriptMethod -Name GetOwner -Value { param($type) [pscustomobject]@{ Value = $this.Owner } }
    $acl | Add-Member -MemberType ScriptMethod -Name GetAccessRules -Value { param($explicit, $inherited, $type) $this.Rules }
    $acl | Add-Member -MemberType ScriptMethod -Name SetSecurityDescriptorSddlForm -Value {
        param($sddl, $sections) $this.Sddl = "$sddl|$sections" }
    $acl
}

function global:Set-Acl {
    param([string]$LiteralPath, $AclObject)
    [void]$global:CvnAcl.Add($AclObject.Sddl)
}

# Stands in for [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent(), which
# PowerShell 7 on Linux refuses (PlatformNotSupportedException).
function global:Get-CvnTestPrincipal {
    $principal = [pscustomobject]@{}
    $principal | Add-Member -MemberType ScriptMethod -Name IsInRole -Value {
        param($role)
        return ($role -eq [Security.Principal.WindowsBuiltInRole]::Administrator -and $global:CvnMachine.Admin)
    }
    $principal
}

$cases = Get-Content -LiteralPath $CvnCasesPath -Raw -Encoding UTF8 | ConvertFrom-Json -AsHashtable
$previousPrefs = $null
foreach ($case in $cases) {
    $prefs = $case.Prefs
    if ($prefs -is [string] -and $prefs -eq 'previous') { $prefs = $previousPrefs }
    $global:CvnMachine = @{
        Prefs = $prefs
        Registry = $(if ($case.ContainsKey('Registry')) { $case.Registry } else { @{} })
        Owners = $(if ($case.ContainsKey('Owners')) { $case.Owners } else { @{} })
        Writers = $(if ($case.ContainsKey('Writers')) { $case.Writers } else { @{} })
        Ignore = @($case.Ignore)
        Fail = @($case.Fail)
        Admin = ($case.Admin -ne $false)
        ProductType = $(if ($case.ContainsKey('ProductType')) { $case.ProductType } else { 1 })
        Build = $(if ($case.ContainsKey('Build')) { $case.Build } else { $null })
        StartingFor = [int]$case.StartingFor
    }
    $global:CvnWrites = New-Object System.Collections.ArrayList
    $global:CvnCalls = New-Object System.Collections.ArrayList
    $global:CvnSleeps = New-Object System.Collections.ArrayList
    $global:CvnAcl = New-Object System.Collections.ArrayList

    while (Test-Path -Path function:Get-MpPreference) { Remove-Item -Path function:Get-MpPreference }
    if ($case.Defender -ne 'missing') { Set-Item -Path function:global:Get-MpPreference -Value $GetMpPreferenceStub }
    $add = $AddMpPreferenceStub
    if ($case.Defender -eq 'old') { $add = $OldAddMpPreferenceStub }
    Set-Item -Path function:global:Add-MpPreference -Value $add

    $arguments = @{}
    if ($case.ContainsKey('Args')) { $arguments = $case.Args }
    $console = New-Object System.IO.StringWriter
    $saved = [Console]::Out
    $global:LASTEXITCODE = $null
    $errorText = $null
    $pipeline = @()
    [Console]::SetOut($console)
    try {
        $scriptPath = $CvnScriptPath
        if ($case.ContainsKey('Script')) { $scriptPath = $case.Script }
        $pipeline = @(& $scriptPath @arguments)
    } catch {
        $errorText = $_.Exception.Message
    } finally {
        [Console]::SetOut($saved)
    }
    $logFile = $null
    if ($arguments.ContainsKey('LogPath') -and (Test-Path -LiteralPath $arguments.LogPath)) {
        $logFile = @(Get-Content -LiteralPath $arguments.LogPath -Encoding ascii)
    }
    $previousPrefs = $global:CvnMachine.Prefs
    [ordered]@{
        Name = $case.Name
        Exit = $global:LASTEXITCODE
        Error = $errorText
        Lines = @($console.ToString() -split "`r?`n" | Where-Object { $_ -ne '' })
        Writes = @($global:CvnWrites)
        Calls = @($global:CvnCalls)
        Sleeps = @($global:CvnSleeps)
        Acl = @($global:CvnAcl)
        Pipeline = $pipeline.Count
        LogFile = $logFile
        Prefs = $global:CvnMachine.Prefs
    }
}
