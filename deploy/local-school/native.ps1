# The stack script of the runtime beside it (run by the desktop shell):
#   powershell -NoProfile -ExecutionPolicy Bypass -File native.ps1 status|restart|stop -DataDir <folder>
# The stack's programs lie in "vendor": pgsql\bin (PostgreSQL), redis\redis-server.exe, minio.exe,
# go2rtc.exe and orvella-server.exe. Ports and the server's configuration come from the data
# folder's .env (ensure-env.ps1 writes it).
#   status   exit 0 and one JSON object: for each component {"listening": true|false, "port": N}
#   restart  stops every stack program (the media server included), then starts all of them (on a
#            first boot after creating the database); exit 0 once started; the programs outlive
#            this script
#   stop     stops every stack program and frees its ports; exit 0
# On failure the last line of standard error says why.
param(
  [Parameter(Position = 0, Mandatory = $true)][ValidateSet('status', 'restart', 'stop')][string]$Verb,
  [Parameter(Mandatory = $true)][string]$DataDir)
$ErrorActionPreference = 'Stop'
$here = Split-Path -Parent $MyInvocation.MyCommand.Path
$vendor = Join-Path $here 'vendor'
$logs = Join-Path $DataDir 'logs'
$run = Join-Path $DataDir 'run'
$lock = Join-Path $DataDir 'native.stack.lock'

function Read-Env {
  $vars = @{}
  $file = Join-Path $DataDir '.env'
  if (-not (Test-Path -LiteralPath $file)) { throw "$file is missing (run ensure-env.ps1)" }
  foreach ($l in Get-Content -LiteralPath $file) {
    if ($l -match '^\s*([A-Za-z_][A-Za-z0-9_]*)=(.*)$') { $vars[$Matches[1]] = $Matches[2] }
  }
  $vars
}
function Test-Port([int]$port) {
  $c = New-Object System.Net.Sockets.TcpClient
  try {
    $t = $c.ConnectAsync('127.0.0.1', $port)
    return ($t.Wait(300) -and $c.Connected)
  } catch { return $false } finally { $c.Close() }
}
function Wait-Port([int]$port, [int]$seconds, [bool]$up) {
  $until = (Get-Date).AddSeconds($seconds)
  while ((Get-Date) -lt $until) {
    if ((Test-Port $port) -eq $up) { return $true }
    Start-Sleep -Milliseconds 200
  }
  return $false
}
function Start-Program([string]$name, [string]$exe, [string[]]$arguments, [hashtable]$vars) {
  foreach ($k in $vars.Keys) { [Environment]::SetEnvironmentVariable($k, $vars[$k], 'Process') }
  $p = Start-Process -FilePath $exe -ArgumentList $arguments -WorkingDirectory $vendor -WindowStyle Hidden `
    -RedirectStandardOutput (Join-Path $logs "$name.out.log") -RedirectStandardError (Join-Path $logs "$name.log") -PassThru
  Set-Content -LiteralPath (Join-Path $run "$name.pid") -Value $p.Id
}
function Stop-Programs([hashtable]$vars) {
  foreach ($f in Get-ChildItem -LiteralPath $run -Filter '*.pid' -ErrorAction SilentlyContinue) {
    $id = [int](Get-Content -LiteralPath $f.FullName)
    $p = Get-Process -Id $id -ErrorAction SilentlyContinue
    # Only a program of this runtime: its executable lies in vendor.
    if ($p -and $p.Path -and $p.Path.StartsWith($vendor, [StringComparison]::OrdinalIgnoreCase)) {
      Stop-Process -Id $id -Force -ErrorAction SilentlyContinue
      $p.WaitForExit(10000) | Out-Null
    }
    Remove-Item -LiteralPath $f.FullName -Force
  }
  $pgctl = Join-Path $vendor 'pgsql\bin\pg_ctl.exe'
  if ((Test-Path -LiteralPath $pgctl) -and (Test-Path -LiteralPath (Join-Path $DataDir 'postgres\postmaster.pid'))) {
    & $pgctl -D (Join-Path $DataDir 'postgres') -m fast -w stop | Out-Null
  }
  foreach ($port in @($vars['ORVELLA_API_PORT'], $vars['ORVELLA_MEDIA_PORT'])) { Wait-Port ([int]$port) 15 $false | Out-Null }
}

try {
  $vars = Read-Env
  New-Item -ItemType Directory -Path $logs, $run -Force | Out-Null
  switch ($Verb) {
    'status' {
      $status = [ordered]@{}
      foreach ($c in @(@('postgres', 'ORVELLA_PG_PORT'), @('redis', 'ORVELLA_REDIS_PORT'), @('minio', 'ORVELLA_S3_PORT'),
          @('api', 'ORVELLA_API_PORT'), @('go2rtc', 'ORVELLA_MEDIA_PORT'), @('go2rtc_rtsp', 'ORVELLA_RTSP_PORT'),
          @('go2rtc_webrtc', 'ORVELLA_WEBRTC_PORT'))) {
        $port = [int]$vars[$c[1]]
        $status[$c[0]] = [ordered]@{ listening = (Test-Port $port); port = $port }
      }
      Write-Output ($status | ConvertTo-Json -Compress)
    }
    'restart' {
      Set-Content -LiteralPath $lock -Value $PID
      Write-Output 'stopping the stack'
      Stop-Programs $vars
      $pgbin = Join-Path $vendor 'pgsql\bin'
      $pgdata = Join-Path $DataDir 'postgres'
      if (-not (Test-Path -LiteralPath (Join-Path $pgdata 'PG_VERSION'))) {
        Write-Output 'initialising PostgreSQL'
        $pw = Join-Path $run 'pgpass.tmp'
        Set-Content -LiteralPath $pw -Value $vars['ORVELLA_PG_PASSWORD'] -NoNewline
        & (Join-Path $pgbin 'initdb.exe') -D $pgdata -U orvella --pwfile=$pw -A scram-sha-256 -E UTF8 2>&1 |
          Out-File -Append -LiteralPath (Join-Path $logs 'postgres.log')
        Remove-Item -LiteralPath $pw -Force
        if (-not (Test-Path -LiteralPath (Join-Path $pgdata 'PG_VERSION'))) { throw 'initdb failed (see data\logs\postgres.log)' }
      }
      & (Join-Path $pgbin 'pg_ctl.exe') -D $pgdata -o "-p $($vars['ORVELLA_PG_PORT']) -h 127.0.0.1" -l (Join-Path $logs 'postgres.log') -w start | Out-Null
      if (-not (Wait-Port ([int]$vars['ORVELLA_PG_PORT']) 60 $true)) { throw 'postgres not listening (see data\logs\postgres.log)' }
      $env:PGPASSWORD = $vars['ORVELLA_PG_PASSWORD']
      & (Join-Path $pgbin 'createdb.exe') -h 127.0.0.1 -p $vars['ORVELLA_PG_PORT'] -U orvella orvella 2>$null
      Start-Program 'redis' (Join-Path $vendor 'redis\redis-server.exe') @('--port', $vars['ORVELLA_REDIS_PORT'], '--bind', '127.0.0.1', '--dir', (Join-Path $DataDir 'redis')) $vars
      $minioVars = @{ MINIO_ROOT_USER = $vars['ORVELLA_S3_ACCESS_KEY']; MINIO_ROOT_PASSWORD = $vars['ORVELLA_S3_SECRET_KEY'] }
      Start-Program 'minio' (Join-Path $vendor 'minio.exe') @('server', (Join-Path $DataDir 'minio'), '--address', "127.0.0.1:$($vars['ORVELLA_S3_PORT'])", '--console-address', "127.0.0.1:$($vars['ORVELLA_S3_CONSOLE_PORT'])") $minioVars
      Start-Program 'go2rtc' (Join-Path $vendor 'go2rtc.exe') @('-config', (Join-Path $DataDir 'go2rtc.yaml')) @{}
      foreach ($p in @('ORVELLA_REDIS_PORT', 'ORVELLA_S3_PORT', 'ORVELLA_MEDIA_PORT')) {
        if (-not (Wait-Port ([int]$vars[$p]) 60 $true)) { throw "$p not listening (see data\logs)" }
      }
      Write-Output 'starting orvella-server (migrations run at its start)'
      Start-Program 'orvella-server' (Join-Path $vendor 'orvella-server.exe') @('-config', $vars['ORVELLA_SERVER_CONFIG']) $vars
      if (-not (Wait-Port ([int]$vars['ORVELLA_API_PORT']) 600 $true)) {
        throw 'orvella-server exited immediately or is not listening (see data\logs\orvella-server.log)'
      }
      Write-Output 'orvella-server listening'
      Remove-Item -LiteralPath $lock -Force -ErrorAction SilentlyContinue
    }
    'stop' {
      Set-Content -LiteralPath $lock -Value $PID
      Stop-Programs $vars
      Write-Output 'stack stopped'
      Remove-Item -LiteralPath $lock -Force -ErrorAction SilentlyContinue
    }
  }
  exit 0
} catch {
  Remove-Item -LiteralPath $lock -Force -ErrorAction SilentlyContinue
  [Console]::Error.WriteLine("native $Verb failed: $($_.Exception.Message)")
  exit 1
}
