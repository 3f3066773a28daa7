-- wrk script of bench/run.sh. Driven by the environment:
--   BENCH_LOGIN_USERS  "prefix:count:password": POST a login per request, rotating over the
--                      accounts prefix01..prefixNN, each from its own client address
--                      (X-Forwarded-For 10.77.0.N, the bench server trusts loopback as a proxy)
--   BENCH_HEARTBEAT    "prefix:count:token_prefix": POST a terminal heartbeat per request,
--                      rotating over the terminals prefix000..prefixNNN (three digits), each with
--                      the token token_prefix followed by its device ID
-- and ends with one machine-readable line:
--   BENCH requests=N duration_us=N rps=N p50_us=N p99_us=N non2xx=N sockerr=N

local login = os.getenv("BENCH_LOGIN_USERS")
local threads = {}
local thread_count = 0

function setup(thread)
  thread_count = thread_count + 1
  thread:set("thread_id", thread_count)
  table.insert(threads, thread)
end

if login and login ~= "" then
  local prefix, count, password = login:match("^([^:]+):(%d+):(.*)$")
  count = tonumber(count)
  local n = 0
  request = function()
    -- thread_id is set by setup() in this thread's own state
    local id = (thread_id or 1) - 1
    local k = ((n * 2 + id) % count) + 1
    n = n + 1
    local body = string.format('{"username":"%s%02d","password":"%s"}', prefix, k, password)
    local headers = {
      ["Content-Type"] = "application/json",
      ["X-Forwarded-For"] = "10.77.0." .. k,
    }
    return wrk.format("POST", "/api/v1/auth/login", headers, body)
  end
end

local heartbeat = os.getenv("BENCH_HEARTBEAT")
if heartbeat and heartbeat ~= "" then
  local prefix, count, token_prefix = heartbeat:match("^([^:]+):(%d+):(.*)$")
  count = tonumber(count)
  local body = '{"app_version":"1.0.0","hardware_status":{"camera_top":{"stream_ready":true}},'
    .. '"system_inventory":{"os":"windows 10","ram_gb":8}}'
  local n = 0
  request = function()
    local id = (thread_id or 1) - 1
    local k = (n * 2 + id) % count
    n = n + 1
    local device = string.format("%s%03d", prefix, k)
    local headers = {
      ["Content-Type"] = "application/json",
      ["X-Device-ID"] = device,
      ["Authorization"] = "Bearer " .. token_prefix .. device,
    }
    return wrk.format("POST", "/api/v1/device/heartbeat", headers, body)
  end
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "BENCH requests=%d duration_us=%d rps=%.1f p50_us=%d p99_us=%d non2xx=%d sockerr=%d\n",
    summary.requests, summary.duration, summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), e.status,
    e.connect + e.read + e.write + e.timeout))
end
