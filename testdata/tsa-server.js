// A local RFC 3161 time-stamping authority for tests, on 127.0.0.1 at a free port. It answers
// every POSTed TimeStampReq with a TimeStampResp whose token is signed by the test PKI's "tsa"
// certificate (root-issued, critical timeStamping), so a granted token passes
// `openssl ts -verify … -CAfile pki/root.pem`. A shape chooses a well-formed answer or one of the
// faulty ones a client must refuse.
//
//   import { startTsa } from '../testdata/tsa-server.js';
//   const tsa = await startTsa();                     // or startTsa({ shape: 'missingNonce' })
//   startTsa({ certificate, privateKeyPem })          // another authority: its DER certificate and key
//   await requestTimestamp(data, tsa.transport);      // transport: request bytes → response bytes
//   tsa.url; tsa.hits; tsa.requests                   // address, request count, request bodies
//   await tsa.close();
//
// Shapes (tsaShapes): granted, grantedWithMods, rejection (status 2 with the status strings
// "bad request" and "policy"), unknownStatus (7), grantedWithoutToken, sha1Imprint, wrongImprint,
// missingNonce, paddedNonce (the nonce with an extra leading zero byte), strayByte (one byte after
// the DER), notSignedData, notTstInfo, constructedTstInfo.

import { createHash, createPrivateKey, sign } from 'node:crypto';
import http from 'node:http';
import forge from 'node-forge';
import { concatBytes } from '../page/engine/bytes.js';
import {
  contextTag,
  integerOfBytes,
  nullValue,
  objectIdentifier,
  octetString,
  sequence,
  setOf,
  tlv,
} from '../page/engine/cms/der-writer.js';
import { generalizedTime, integer, namedBits, utf8 } from '../page/engine/testing/der-writer.js';
import { certificateDer, privateKeyPkcs8 } from './pki.js';

export const tsaShapes = [
  'granted',
  'grantedWithMods',
  'rejection',
  'unknownStatus',
  'grantedWithoutToken',
  'sha1Imprint',
  'wrongImprint',
  'missingNonce',
  'paddedNonce',
  'strayByte',
  'notSignedData',
  'notTstInfo',
  'constructedTstInfo',
];

const oids = {
  data: '1.2.840.113549.1.7.1',
  signedData: '1.2.840.113549.1.7.2',
  tstInfo: '1.2.840.113549.1.9.16.1.4',
  contentType: '1.2.840.113549.1.9.3',
  messageDigest: '1.2.840.113549.1.9.4',
  signingCertificateV2: '1.2.840.113549.1.9.16.2.47',
  sha256: '2.16.840.1.101.3.4.2.1',
  sha1: '1.3.14.3.2.26',
  rsaEncryption: '1.2.840.113549.1.1.1',
  policy: '2.999.1',
};

// The authority's certificate (DER) and private key (a KeyObject), with the issuer and serial its
// tokens name.
function authority(certificate, key) {
  const der = (node) => forge.util.binary.raw.decode(forge.asn1.toDer(node).getBytes());
  const parsed = forge.asn1.fromDer(forge.util.binary.raw.encode(certificate), { decodeBitStrings: false });
  const [, serialNumber, , issuer] = parsed.value[0].value;
  return { certificate, key, issuer: der(issuer), serialNumber: der(serialNumber) };
}

const testAuthority = authority(
  certificateDer('tsa'),
  createPrivateKey({ key: Buffer.from(privateKeyPkcs8('tsa')), format: 'der', type: 'pkcs8' }),
);

const hash = (algorithm, bytes) => new Uint8Array(createHash(algorithm).update(bytes).digest());

function compareBytes(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return a[i] - b[i];
  return a.length - b.length;
}

function readRequest(body) {
  const request = forge.asn1.fromDer(forge.util.binary.raw.encode(body));
  const [, imprint, ...rest] = request.value;
  const nonce = rest.find((node) => node.tagClass === 0 && node.type === forge.asn1.Type.INTEGER);
  const certReq = rest.find((node) => node.tagClass === 0 && node.type === forge.asn1.Type.BOOLEAN);
  return {
    hashedMessage: forge.util.binary.raw.decode(imprint.value[1].value),
    nonce: nonce && forge.util.binary.raw.decode(nonce.value),
    certReq: !!certReq && certReq.value !== '\x00',
  };
}

function tstInfoFor(request, shape, serial) {
  let imprint = sequence(sequence(objectIdentifier(oids.sha256)), octetString(request.hashedMessage));
  if (shape === 'sha1Imprint')
    imprint = sequence(
      sequence(objectIdentifier(oids.sha1), nullValue()),
      octetString(hash('sha1', request.hashedMessage)),
    );
  if (shape === 'wrongImprint') {
    const altered = Uint8Array.from(request.hashedMessage);
    altered[0] ^= 0xff;
    imprint = sequence(sequence(objectIdentifier(oids.sha256)), octetString(altered));
  }
  let nonce = request.nonce ? [integerOfBytes(request.nonce)] : [];
  if (shape === 'missingNonce') nonce = [];
  if (shape === 'paddedNonce') nonce = [integerOfBytes(concatBytes(Uint8Array.of(0), request.nonce))];
  const accuracyOfOneSecond = sequence(integer(1));
  return sequence(
    integer(1),
    objectIdentifier(oids.policy),
    imprint,
    integer(serial),
    generalizedTime(new Date()),
    accuracyOfOneSecond,
    ...nonce,
  );
}

function tokenFor(request, shape, serial, tsa) {
  const tstInfo = tstInfoFor(request, shape, serial);
  const essCertIdV2 = sequence(
    octetString(hash('sha256', tsa.certificate)),
    sequence(sequence(contextTag(4, tsa.issuer)), tsa.serialNumber),
  );
  const attributes = [
    sequence(objectIdentifier(oids.contentType), setOf(objectIdentifier(oids.tstInfo))),
    sequence(objectIdentifier(oids.messageDigest), setOf(octetString(hash('sha256', tstInfo)))),
    sequence(objectIdentifier(oids.signingCertificateV2), setOf(sequence(sequence(essCertIdV2)))),
  ].sort(compareBytes);
  const signature = sign('sha256', setOf(...attributes), tsa.key);
  const signerInfo = sequence(
    integer(1),
    sequence(tsa.issuer, tsa.serialNumber),
    sequence(objectIdentifier(oids.sha256)),
    contextTag(0, ...attributes),
    sequence(objectIdentifier(oids.rsaEncryption), nullValue()),
    octetString(signature),
  );
  const eContent = shape === 'constructedTstInfo' ? tlv(0x24, octetString(tstInfo)) : octetString(tstInfo);
  const signedData = sequence(
    integer(3),
    setOf(sequence(objectIdentifier(oids.sha256))),
    sequence(objectIdentifier(shape === 'notTstInfo' ? oids.data : oids.tstInfo), contextTag(0, eContent)),
    ...(request.certReq ? [contextTag(0, tsa.certificate)] : []),
    setOf(signerInfo),
  );
  return sequence(objectIdentifier(shape === 'notSignedData' ? oids.data : oids.signedData), contextTag(0, signedData));
}

function replyTo(body, shape, serial, tsa) {
  const request = readRequest(body);
  switch (shape) {
    case 'rejection': {
      const badRequest = 2;
      return sequence(sequence(integer(2), sequence(utf8('bad request'), utf8('policy')), namedBits([badRequest])));
    }
    case 'unknownStatus':
      return sequence(sequence(integer(7)));
    case 'grantedWithoutToken':
      return sequence(sequence(integer(0)));
    case 'grantedWithMods':
      return sequence(sequence(integer(1)), tokenFor(request, shape, serial, tsa));
    case 'strayByte':
      return concatBytes(sequence(sequence(integer(0)), tokenFor(request, shape, serial, tsa)), Uint8Array.of(0));
    default:
      return sequence(sequence(integer(0)), tokenFor(request, shape, serial, tsa));
  }
}

async function postTimestampQuery(url, request) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/timestamp-query' },
    body: request,
  });
  if (!response.ok)
    throw new Error(`the test time-stamp server answered HTTP ${response.status}: ${await response.text()}`);
  return new Uint8Array(await response.arrayBuffer());
}

export async function startTsa({ shape = 'granted', certificate, privateKeyPem } = {}) {
  if (!tsaShapes.includes(shape)) throw new Error(`the test time-stamp server has no shape ${shape}`);
  const tsa = certificate ? authority(certificate, createPrivateKey(privateKeyPem)) : testAuthority;
  const requests = [];
  let serial = 1;
  const server = http.createServer(async (incoming, outgoing) => {
    const chunks = [];
    for await (const chunk of incoming) chunks.push(chunk);
    const body = new Uint8Array(Buffer.concat(chunks));
    requests.push(body);
    try {
      const reply = replyTo(body, shape, serial++, tsa);
      outgoing.writeHead(200, { 'content-type': 'application/timestamp-reply' });
      outgoing.end(reply);
    } catch (error) {
      outgoing.writeHead(400, { 'content-type': 'text/plain' });
      outgoing.end(`cannot read the time-stamp request: ${error.message}`);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    url,
    requests,
    get hits() {
      return requests.length;
    },
    transport: (request) => postTimestampQuery(url, request),
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
