<#
.SYNOPSIS
    Copies the build output.
#>
param(
    [Parameter(Mandatory = $true)]
    [string]$Target,
    [int]$Retries = 3,
    [switch]$Force
)

$ErrorActionPreference = 'Stop'
$source = Join-Path $PSScriptRoot "dist"

function Copy-WithRetry {
    param([string]$From, [string]$To)
    for ($i = 1; $i -le $Retries; $i++) {
        try {
            Copy-Item -Path $From -Destination $To -Recurse -Force:$Force
            return $true
        } catch {
            Write-Warning "Attempt $i failed: $($_.Exception.Message)"
            Start-Sleep -Seconds (2 * $i)
        }
    }
    return $false
}

# Main
if (-not (Test-Path $source)) { throw "missing $source" }
$ok = Copy-WithRetry -From $source -To $Target
$files = Get-ChildItem $Target | Where-Object { $_.Length -gt 0 } | Select-Object -ExpandProperty Name
Write-Output ("{0} files, ok={1}" -f $files.Count, $ok)
