// The commands that checking signatures needs, in the real program: the certificates that chains
// may end at and be built from (a home made by certstore/testing/make-nss-home.sh, and the
// machine's own bundle of roots), and revocation data fetched from a local server, which programs
// built for automation reach when VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK is 1.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { certificateDer } from '../testdata/pki.js';
import { callCommand, launch } from './harness.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const systemBundle = '/etc/ssl/certs/ca-certificates.crt';
const base64 = (der) => Buffer.from(der).toString('base64');

// A revocation server on loopback: an OCSP responder that answers the request it got reversed,
// a CRL, and redirects that the program must not follow.
async function startRevocationServer() {
  const crl = Buffer.from([0x30, 0x82, 0x01, 0x00, 0x00, 0xff, 0x80, 0x7f]);
  const requests = [];
  const server = createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    requests.push({ method: request.method, url: request.url, type: request.headers['content-type'], body });
    if (request.url === '/ocsp') {
      response.writeHead(200, { 'Content-Type': 'application/ocsp-response' });
      response.end(Buffer.from(body).reverse());
    } else if (request.url === '/ca.crl') {
      response.writeHead(200, { 'Content-Type': 'application/pkix-crl' });
      response.end(crl);
    } else if (request.url === '/to-file') {
      response.writeHead(302, { Location: 'file:///etc/passwd' });
      response.end();
    } else if (request.url === '/to-private') {
      response.writeHead(302, { Location: 'http://192.168.1.1/ca.crl' });
      response.end();
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<p>not a CRL</p>');
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const url = (path) => `http://127.0.0.1:${server.address().port}${path}`;
  return { url, crl, requests, close: () => new Promise((done) => server.close(done)) };
}

describe('signature checking commands in the program', () => {
  let app;
  let fixture;
  let server;

  const call = (name, args) => app.session.evaluate(callCommand, name, JSON.stringify(args));

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-trust-'));
    execFileSync(join(root, 'certstore', 'testing', 'make-nss-home.sh'), [fixture]);
    server = await startRevocationServer();
    app = await launch({
      env: {
        HOME: join(fixture, 'home'),
        SOFTHSM2_CONF: join(fixture, 'softhsm', 'softhsm2.conf'),
        VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK: '1',
      },
    });
  });

  after(async () => {
    await app?.close();
    await server?.close();
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  it('lists trusted roots as anchors and the other issuing certificates apart', async () => {
    const answer = await call('trust_store', {});
    assert.equal(answer.status, 200, answer.text);
    const { anchors, certificates } = JSON.parse(answer.text);
    assert.ok(anchors.includes(base64(certificateDer('root'))));
    assert.deepEqual(certificates, [base64(certificateDer('intermediate'))]);
    assert.ok(!anchors.includes(base64(readFileSync(join(fixture, 'distrusted-ca.der')))));
    assert.equal(new Set(anchors).size, anchors.length);
    if (existsSync(systemBundle)) {
      const first = /-----BEGIN CERTIFICATE-----([^-]+)-----END CERTIFICATE-----/.exec(
        readFileSync(systemBundle, 'utf8'),
      );
      assert.ok(anchors.includes(first[1].replace(/\s/g, '')), 'the system bundle adds its roots');
    }
  });

  it('fetches an OCSP response and a CRL as raw bytes', async () => {
    const request = Buffer.from([0x30, 0x03, 0x02, 0x01, 0x05]);
    const ocsp = await call('fetch_revocation', { kind: 'ocsp', url: server.url('/ocsp'), request: base64(request) });
    assert.equal(ocsp.status, 200, ocsp.text);
    assert.equal(ocsp.type, 'application/octet-stream');
    assert.deepEqual(ocsp.bytes, Array.from(Buffer.from(request).reverse()));
    const posted = server.requests.find((each) => each.url === '/ocsp');
    assert.deepEqual([posted.method, posted.type, posted.body], ['POST', 'application/ocsp-request', request]);

    const crl = await call('fetch_revocation', { kind: 'crl', url: server.url('/ca.crl') });
    assert.equal(crl.status, 200, crl.text);
    assert.deepEqual(crl.bytes, Array.from(server.crl));
  });

  it('refuses what the gate does not let through, in the host’s words', async () => {
    const cases = [
      [
        { kind: 'crl', url: server.url('/to-file') },
        `asking the CRL server ${server.url('/to-file')} failed: it redirected to "file:///etc/passwd", which is not an http or https address`,
      ],
      [
        { kind: 'crl', url: server.url('/to-private') },
        `asking the CRL server ${server.url('/to-private')} failed: 192.168.1.1 is a private address, not a public one`,
      ],
      [
        { kind: 'crl', url: server.url('/page.html') },
        `the CRL server ${server.url('/page.html')} replied with content type "text/html", not application/pkix-crl, application/x-pkcs7-crl, application/x-x509-crl or application/octet-stream`,
      ],
      [{ kind: 'ldap', url: server.url('/ca.crl') }, 'fetch_revocation fetches the kind "ocsp" or "crl", not "ldap"'],
    ];
    for (const [args, message] of cases) {
      const answer = await call('fetch_revocation', args);
      assert.equal(answer.status, 500, message);
      assert.equal(answer.text, message);
    }
  });
});
