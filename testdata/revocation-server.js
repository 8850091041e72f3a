// Local revocation services for tests, on 127.0.0.1 at a free port: `openssl ocsp` answering
// for the root (signing itself) and for the intermediate (through its delegated responder), and
// both authorities' CRLs, with a revocation test PKI (revocation-pki.js) made for that port.
//
//   import { startRevocationServices, fetchOverHttp } from '../testdata/revocation-server.js';
//   const services = await startRevocationServices();
//   services.pki.chain('signer')               // DER chain, end-entity first
//   services.behave('/ocsp/intermediate', 'revoked')
//   const bytes = await fetchOverHttp({ kind: 'ocsp', url, request });   // or { kind: 'crl', url }
//   services.requests                          // [{ path, body }] in order
//   await services.close();
//
// Paths: /ocsp/root, /ocsp/intermediate, /crl/root.crl, /crl/intermediate.crl. Behaviours:
// normal; revoked (the records say the signer is revoked); down (the connection is dropped);
// slow (answers after `slowMs`, 3 s unless told); garbage (bytes that are not DER, with the right
// content type); other-certificate (a valid answer about another certificate); error (HTTP 503).

import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { makeRevocationPki } from './revocation-pki.js';

const run = promisify(execFile);

export const revocationBehaviours = ['normal', 'revoked', 'down', 'slow', 'garbage', 'other-certificate', 'error'];

const responders = {
  root: { signer: 'root', key: 'root' },
  intermediate: { signer: 'responder', key: 'responder' },
};

async function ocspAnswer(folder, authority, body, behaviour) {
  const work = await mkdtemp(join(tmpdir(), 'vellumark-ocsp-'));
  try {
    const file = (name) => join(folder, name);
    let request = join(work, 'request.der');
    await writeFile(request, body);
    if (behaviour === 'other-certificate') {
      request = join(work, 'other.der');
      await run('openssl', ['ocsp', '-issuer', file(`${authority}.pem`), '-serial', '0x7777', '-reqout', request]);
    }
    const index = behaviour === 'revoked' ? `${authority}-index-signer-revoked.txt` : `${authority}-index.txt`;
    const response = join(work, 'response.der');
    const { signer, key } = responders[authority];
    await run('openssl', [
      'ocsp',
      '-index',
      file(index),
      '-CA',
      file(`${authority}.pem`),
      '-rsigner',
      file(`${signer}.pem`),
      '-rkey',
      file(`${key}.key`),
      '-reqin',
      request,
      '-respout',
      response,
      '-ndays',
      '1',
    ]);
    return await readFile(response);
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

async function crlAnswer(folder, authority, behaviour) {
  if (behaviour === 'other-certificate') {
    // The other authority's list: valid, but about certificates of another issuer.
    return readFile(join(folder, `${authority === 'root' ? 'intermediate' : 'root'}.crl`));
  }
  return readFile(join(folder, behaviour === 'revoked' ? `${authority}-signer-revoked.crl` : `${authority}.crl`));
}

export async function startRevocationServices({ slowMs = 3000 } = {}) {
  const behaviours = new Map();
  const requests = [];
  let folder;
  const server = http.createServer(async (incoming, outgoing) => {
    const chunks = [];
    for await (const chunk of incoming) chunks.push(chunk);
    const path = incoming.url;
    requests.push({ path, method: incoming.method, body: new Uint8Array(Buffer.concat(chunks)) });
    const behaviour = behaviours.get(path) ?? 'normal';
    const ocsp = /^\/ocsp\/(root|intermediate)$/.exec(path);
    const crl = /^\/crl\/(root|intermediate)\.crl$/.exec(path);
    if (behaviour === 'down') return incoming.socket.destroy();
    if (behaviour === 'error' || !(ocsp || crl)) {
      outgoing.writeHead(behaviour === 'error' ? 503 : 404, { 'content-type': 'text/plain' });
      return outgoing.end('not available');
    }
    if (behaviour === 'slow') await new Promise((resolve) => setTimeout(resolve, slowMs));
    const type = ocsp ? 'application/ocsp-response' : 'application/pkix-crl';
    try {
      const answer =
        behaviour === 'garbage'
          ? Buffer.from('this is not what was asked for')
          : ocsp
            ? await ocspAnswer(folder, ocsp[1], Buffer.concat(chunks), behaviour)
            : await crlAnswer(folder, crl[1], behaviour);
      outgoing.writeHead(200, { 'content-type': type });
      outgoing.end(answer);
    } catch (error) {
      outgoing.writeHead(500, { 'content-type': 'text/plain' });
      outgoing.end(String(error.message));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  folder = await mkdtemp(join(tmpdir(), 'vellumark-revocation-pki-'));
  const pki = await makeRevocationPki(folder, url);
  return {
    url,
    pki,
    requests,
    behave(path, behaviour) {
      if (!revocationBehaviours.includes(behaviour)) throw new Error(`no revocation behaviour ${behaviour}`);
      behaviours.set(path, behaviour);
    },
    reset() {
      behaviours.clear();
      requests.length = 0;
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      await rm(folder, { recursive: true, force: true });
    },
  };
}

// What the host's fetch_revocation command does, over Node's fetch: POST an OCSP request or GET a
// CRL, and answer the body's bytes. The time limit is the host's; tests that check the engine's
// own limit pass a longer one here.
export async function fetchOverHttp({ kind, url, request }, { timeLimitMs = 10000 } = {}) {
  const options =
    kind === 'ocsp'
      ? { method: 'POST', headers: { 'content-type': 'application/ocsp-request' }, body: request }
      : { method: 'GET' };
  const response = await fetch(url, { ...options, signal: AbortSignal.timeout(timeLimitMs) });
  if (!response.ok) throw new Error(`fetching ${url} failed: http status: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}
