# Prepares the stack's data folder for the runtime beside this script (run by the desktop shell
# before every verb of native.ps1 but status):
#   powershell -NoProfile -ExecutionPolicy Bypass -File ensure-env.ps1 -DataDir <folder>
# Creates postgres, redis, minio, logs and run, and writes, when missing, ".env" (the stack's ports
# and generated secrets, readable by the current user only) and the server's config.yaml.
# Exit code 0; on failure the last line of standard error says why.
param([Parameter(Mandatory = $true)][string]$DataDir)
$ErrorActionPreference = 'Stop'
try {
  foreach ($sub in @('', 'postgres', 'redis', 'minio', 'logs', 'run')) {
    $p = if ($sub) { Join-Path $DataDir $sub } else { $DataDir }
    if (-not (Test-Path -LiteralPath $p)) { New-Item -ItemType Directory -Path $p -Force | Out-Null }
  }
  function New-Secret([int]$bytes) {
    $b = New-Object byte[] $bytes
    [System.Security.Cryptography.RandomNumberGenerator]::Create().GetBytes($b)
    ($b | ForEach-Object { $_.ToString('x2') }) -join ''
  }
  $envFile = Join-Path $DataDir '.env'
  if (-not (Test-Path -LiteralPath $envFile)) {
    $lines = @(
      'ORVELLA_API_PORT=8081', 'ORVELLA_PG_PORT=5434', 'ORVELLA_REDIS_PORT=6381', 'ORVELLA_S3_PORT=9010',
      'ORVELLA_S3_CONSOLE_PORT=9011', 'ORVELLA_MEDIA_PORT=11986', 'ORVELLA_RTSP_PORT=18586',
      'ORVELLA_WEBRTC_PORT=18587',
      "ORVELLA_PG_PASSWORD=$(New-Secret 24)", "ORVELLA_S3_ACCESS_KEY=orvella$(New-Secret 4)",
      "ORVELLA_S3_SECRET_KEY=$(New-Secret 24)", "ORVELLA_JWT_SECRET=$(New-Secret 48)",
      "ORVELLA_SERVER_CONFIG=$(Join-Path $DataDir 'config.yaml')")
    [System.IO.File]::WriteAllLines($envFile, $lines)
    # Only the current user reads the secrets.
    $acl = Get-Acl -LiteralPath $envFile
    $acl.SetAccessRuleProtection($true, $false)
    $me = [System.Security.Principal.WindowsIdentity]::GetCurrent().Name
    $acl.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($me, 'FullControl', 'Allow')))
    Set-Acl -LiteralPath $envFile -AclObject $acl
    Write-Output "ensure-env: wrote $envFile"
  }
  $vars = @{}
  foreach ($l in Get-Content -LiteralPath $envFile) {
    if ($l -match '^\s*([A-Za-z_][A-Za-z0-9_]*)=(.*)$') { $vars[$Matches[1]] = $Matches[2] }
  }
  $config = if ($vars['ORVELLA_SERVER_CONFIG']) { $vars['ORVELLA_SERVER_CONFIG'] } else { Join-Path $DataDir 'config.yaml' }
  if (-not (Test-Path -LiteralPath $config)) {
    $yaml = @"
mode: "school"
server:
  addr: "127.0.0.1:$($vars['ORVELLA_API_PORT'])"
postgres:
  url: "postgres://orvella:`${ORVELLA_PG_PASSWORD}@127.0.0.1:$($vars['ORVELLA_PG_PORT'])/orvella?sslmode=disable"
redis:
  addr: "127.0.0.1:$($vars['ORVELLA_REDIS_PORT'])"
minio:
  endpoint: "127.0.0.1:$($vars['ORVELLA_S3_PORT'])"
  access_key: "`${ORVELLA_S3_ACCESS_KEY}"
  secret_key: "`${ORVELLA_S3_SECRET_KEY}"
media:
  enabled: true
  go2rtc_api: "http://127.0.0.1:$($vars['ORVELLA_MEDIA_PORT'])"
auth:
  jwt_secret: "`${ORVELLA_JWT_SECRET}"
"@
    [System.IO.File]::WriteAllText($config, $yaml)
    Write-Output "ensure-env: wrote $config"
  }
  $go2rtc = Join-Path $DataDir 'go2rtc.yaml'
  if (-not (Test-Path -LiteralPath $go2rtc)) {
    [System.IO.File]::WriteAllText($go2rtc, @"
api:
  listen: "127.0.0.1:$($vars['ORVELLA_MEDIA_PORT'])"
rtsp:
  listen: ":$($vars['ORVELLA_RTSP_PORT'])"
webrtc:
  listen: ":$($vars['ORVELLA_WEBRTC_PORT'])"
"@)
  }
  exit 0
} catch {
  [Console]::Error.WriteLine("ensure-env failed: $($_.Exception.Message)")
  exit 1
}
