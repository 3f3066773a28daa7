// The setup page served at /setup: one self-contained HTML file (inline style and script) that
// reads the setup status and, on a fresh node, creates the first administrator. Its policy lets
// it run that script and that style only.
#include <string>
#include <string_view>

#include "internal/server/setup/setup.h"
#include "platform/web/html_page.h"

namespace orvella::setup {
namespace {

// The page in the order it is sent; its inline style and script stand apart so that its policy
// can name them.
constexpr std::string_view kBeforeStyle = R"orvella_page(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orvella 初始化向导</title>
<link rel="icon" href="/admin/favicon.ico">
<link rel="apple-touch-icon" href="/admin/logo.png">
<style>)orvella_page";
// PagePolicy receives this same constant, so it must be exactly the text between the style tags,
// with the line breaks at both ends. A blank added after the opening tag in the piece before, or
// ahead of the closing tag in the piece after, would make the two differ. No rule here sets
// display on .card or on the logo: such a rule would override the browser's own rule for the
// hidden attribute, which the script uses to show and hide them.
constexpr std::string_view kStyle = R"orvella_page(
  * { box-sizing: border-box; }
  body {
    margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
    font-family: -apple-system, "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif;
    background: linear-gradient(135deg, #eef3fb 0%, #dfe8f5 100%); color: #1f2d3d;
  }
  main { width: 100%; max-width: 440px; padding: 24px; }
  header { display: flex; align-items: center; gap: 12px; margin-bottom: 16px; }
  header img { width: 40px; height: 40px; }
  h1 { font-size: 22px; margin: 0; }
  .mode { color: #5a6b7d; font-size: 14px; margin: 0 0 16px; }
  .card {
    background: #fff; border-radius: 10px; padding: 24px;
    box-shadow: 0 6px 24px rgba(31, 45, 61, 0.08);
  }
  label { display: block; font-size: 14px; margin: 14px 0 6px; }
  input {
    width: 100%; padding: 9px 11px; font-size: 15px;
    border: 1px solid #c8d2dd; border-radius: 6px;
  }
  input:focus { outline: none; border-color: #2f6fd6; box-shadow: 0 0 0 2px rgba(47, 111, 214, .15); }
  button {
    margin-top: 20px; width: 100%; padding: 10px; font-size: 16px; color: #fff;
    background: #2f6fd6; border: 0; border-radius: 6px; cursor: pointer;
  }
  button:disabled { background: #8fb0e6; cursor: default; }
  .msg { margin-top: 14px; font-size: 14px; min-height: 1em; white-space: pre-wrap; }
  .msg.ok { color: #1e8e3e; }
  .msg.err { color: #d93025; }
  .hint { color: #5a6b7d; font-size: 14px; line-height: 1.6; }
  code { background: #f1f4f8; padding: 1px 5px; border-radius: 4px; }
)orvella_page";
// Both cards start hidden, so neither form nor notice shows before the status is known. The ids
// are the ones the script looks up and must be renamed in both places. The inputs check presence,
// and the length of the site name; the other length rules are left to BindComplete, whose message
// the script shows in the msg paragraph. The script tag stands last in the body, so the elements
// exist when the script runs.
constexpr std::string_view kBeforeScript = R"orvella_page(</style>
</head>
<body>
<main>
  <header>
    <img id="logo" src="/admin/logo.png" alt="">
    <h1>Orvella 初始化向导</h1>
  </header>
  <p class="mode" id="mode">正在读取系统状态…</p>

  <section class="card" id="done-card" hidden>
    <p><strong>系统已完成初始化。</strong></p>
    <p class="hint">请使用管理员账号登录（<code>POST /api/v1/auth/login</code>）。</p>
  </section>

  <section class="card" id="setup-card" hidden>
    <form id="setup-form" autocomplete="off">
      <label for="site_name">学校/站点名称（可选）</label>
      <input id="site_name" name="site_name" maxlength="256" placeholder="例如：某某中学">
      <label for="username">管理员用户名</label>
      <input id="username" name="username" required placeholder="admin">
      <label for="display_name">显示名称</label>
      <input id="display_name" name="display_name" required placeholder="系统管理员">
      <label for="password">密码</label>
      <input id="password" name="password" type="password" required placeholder="至少 6 位">
      <button id="submit" type="submit">完成初始化</button>
    </form>
  </section>

  <p class="msg" id="msg"></p>
</main>
<script>)orvella_page";
// On load it asks for the status and shows one card: the notice if setup_completed is true, else
// the form. If that first request fails, both stay hidden and the mode line tells why. An answer
// that is not JSON is read as an empty object, so an error still shows its status text. A
// successful submit clears the password and returns loadStatus, so the button is enabled again
// only after the reload; the last then follows the catch and runs after failures too. The text
// must not contain a closing script tag, which would end the element early.
constexpr std::string_view kScript = R"orvella_page(
(function () {
  var $ = function (id) { return document.getElementById(id); };

  // A node without the admin app has no logo: the broken picture goes.
  var logo = $('logo');
  function hideLogo() { logo.hidden = true; }
  if (logo.complete && logo.naturalWidth === 0) hideLogo();
  else logo.addEventListener('error', hideLogo);

  function say(text, ok) {
    var m = $('msg');
    m.textContent = text;
    m.className = 'msg ' + (ok ? 'ok' : 'err');
  }

  function loadStatus() {
    return fetch('/api/v1/setup/status', { cache: 'no-store' })
      .then(function (r) {
        return r.json().catch(function () { return {}; }).then(function (d) {
          if (!r.ok) throw new Error(d.error || d.message || r.statusText || String(r.status));
          return d;
        });
      })
      .then(function (d) {
        $('mode').textContent = '模式：' + d.mode;
        var done = d.setup_completed === true;
        $('done-card').hidden = !done;
        $('setup-card').hidden = done;
      })
      .catch(function (e) {
        $('mode').textContent = '无法连接服务器：' + (e && e.message ? e.message : String(e));
      });
  }

  $('setup-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var button = $('submit');
    button.disabled = true;
    say('', true);
    var body = {
      site_name: $('site_name').value,
      username: $('username').value,
      display_name: $('display_name').value,
      password: $('password').value
    };
    fetch('/api/v1/setup/complete', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body)
    })
      .then(function (r) {
        return r.json().catch(function () { return {}; }).then(function (d) {
          if (r.ok) {
            $('password').value = '';
            say('初始化完成！', true);
            return loadStatus();
          }
          say(d.error || d.message || r.statusText || String(r.status), false);
        });
      })
      .catch(function (e) {
        say(e && e.message ? e.message : String(e), false);
      })
      .then(function () { button.disabled = false; });
  });

  loadStatus();
})();
)orvella_page";
// Opens with the closing tag itself, so the script element ends with the last line break of
// kScript, as in the text given to the policy.
constexpr std::string_view kAfterScript = R"orvella_page(</script>
</body>
</html>
)orvella_page";

}  // namespace

// The page is joined on the first call and kept for the life of the program; the language makes
// that first call safe when several requests arrive at once.
std::string_view PageHTML() {
  static const std::string page = std::string(kBeforeStyle) + std::string(kStyle) +
                                  std::string(kBeforeScript) + std::string(kScript) +
                                  std::string(kAfterScript);
  // The view points into the static string. A plain local string would be gone by the time the
  // caller read it.
  return page;
}

// Built from the same two constants as the page, so an edit to the style or the script changes
// both together. Another inline script or style added to the markup would stay blocked until it is
// listed here.
std::string_view PagePolicy() {
  // The logo and the icon are the admin app's files on this origin; the script calls the setup
  // API.
  static const std::string policy = web::PagePolicy(
      {.scripts = {kScript}, .styles = {kStyle}, .fetches_self = true, .images_self = true});
  return policy;
}

}  // namespace orvella::setup
