// The real program under a virtual display: window, page under its security policy, command
// channel.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { after, before, describe, it } from 'node:test';
import { buildVersion, callCommand as call, launch } from './harness.js';

// A web server on loopback that only counts the requests that reach it.
async function recordingServer() {
  const hits = [];
  const server = createServer((request, response) => {
    hits.push(request.url);
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.end('reached');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { url: `http://127.0.0.1:${server.address().port}`, hits, close: () => server.close() };
}

describe('the program', () => {
  let app;
  let web;

  before(async () => {
    web = await recordingServer();
    app = await launch({ env: { LANG: 'en_US.UTF-8' } });
  });
  after(async () => {
    await app?.close();
    web?.close();
  });

  it('shows one window titled Vellumark', async () => {
    assert.equal(await app.session.title(), 'Vellumark');
    const names = app.xdotool('search', '--onlyvisible', '--name', '^Vellumark$').split('\n');
    assert.equal(names.length, 1);
    const geometry = app.xdotool('getwindowgeometry', names[0]);
    // 1366 × 768 leaves room for 1100 × 708 once the panel allowance is taken off.
    assert.match(geometry, /Geometry: 1100x708/);
  });

  it('loads the page with its styles allowed by a fresh nonce', async () => {
    const style = await app.session.executeScript(`
      const element = document.querySelector('style');
      return { nonce: element.nonce, rules: element.sheet?.cssRules.length ?? 0 };`);
    assert.match(style.nonce, /^\d+$/);
    assert.ok(style.rules > 0, 'the inline style sheet applies');
  });

  it('answers platform and version through the command channel', async () => {
    const platform = await app.session.evaluate(call, 'platform', '{}');
    assert.deepEqual([platform.status, platform.type, platform.text], [200, 'application/json', '"linux"']);
    const version = await app.session.evaluate(call, 'version', '{}');
    assert.equal(JSON.parse(version.text), buildVersion());
  });

  it('leaves unknown and differently cased command names unanswered by the host', async () => {
    for (const name of ['Version', 'no_such_command']) {
      const answer = await app.session.evaluate(call, name, '{}');
      assert.equal(answer.status, 404, name);
      assert.equal(answer.text, `command ${name} not found`);
    }
  });

  it('refuses the shell commands the page is not granted', async () => {
    const answer = await app.session.evaluate(call, 'shell/dialog_open', '{}');
    assert.equal(answer.status, 403);
    assert.equal(answer.text, 'the shell command dialog_open is not allowed for this window');
  });

  it('blocks inline scripts and eval that carry no nonce', async () => {
    const outcome = await app.session.evaluate(`async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (event) => violations.push(event.violatedDirective));
      const script = document.createElement('script');
      script.textContent = 'window.inlineRan = true';
      document.body.append(script);
      let evalRan = false;
      try { evalRan = eval('true'); } catch {}
      await new Promise((done) => setTimeout(done, 200));
      return { inlineRan: window.inlineRan === true, evalRan, violations };
    }`);
    assert.equal(outcome.inlineRan, false);
    assert.equal(outcome.evalRan, false);
    assert.ok(outcome.violations.some((directive) => directive.startsWith('script-src')));
  });

  it('blocks requests to web addresses before they leave the page', async () => {
    const outcome = await app.session.evaluate(
      `async (url) => {
      try { await fetch(url + '/from-page'); return 'fetched'; } catch (error) { return 'blocked'; }
    }`,
      web.url,
    );
    assert.equal(outcome, 'blocked');
    assert.deepEqual(web.hits, []);
  });

  it('refuses navigation away from the page', async () => {
    await app.session.executeScript(`location.href = arguments[0] + '/navigated';`, web.url);
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(await app.session.url(), 'app://localhost/index.html');
    const opened = await app.session.executeScript(`return window.open(arguments[0] + '/popup') === null;`, web.url);
    assert.equal(opened, true);
    await new Promise((done) => setTimeout(done, 300));
    assert.deepEqual(web.hits, []);
  });
});
