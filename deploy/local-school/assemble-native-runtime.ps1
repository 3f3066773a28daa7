# Assembles a development runtime here: copies the stack's Windows programs into "vendor" from a
# folder that holds them (the server build and the third-party programs), which the installer
# otherwise ships. The desktop shell never runs this script.
#   powershell -File assemble-native-runtime.ps1 -From <folder with orvella-server.exe, go2rtc.exe, minio.exe, redis\, pgsql\>
param([Parameter(Mandatory = $true)][string]$From)
$ErrorActionPreference = 'Stop'
$vendor = Join-Path (Split-Path -Parent $MyInvocation.MyCommand.Path) 'vendor'
New-Item -ItemType Directory -Path $vendor -Force | Out-Null
foreach ($item in @('orvella-server.exe', 'go2rtc.exe', 'minio.exe', 'redis', 'pgsql')) {
  $src = Join-Path $From $item
  if (-not (Test-Path -LiteralPath $src)) { throw "missing $src" }
  Copy-Item -LiteralPath $src -Destination $vendor -Recurse -Force
}
Write-Output "runtime assembled in $vendor"
