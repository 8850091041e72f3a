// Writes the golden signed attributes: the DER SET that buildCms hands to the signer for a fixed
// certificate and digest. The host's attribute check is tested against exactly these bytes, and
// cms.test.js checks that buildCms still produces them.
//
//   node testdata/make-golden.js
//
// golden/signer.der              the signing certificate (the test PKI's "signer")
// golden/digest.hex              the 32-byte digest of the signed byte ranges, in hexadecimal
// golden/signed-attributes.der   what buildCms asked the signer to sign

import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { buildCms } from '../page/engine/cms/cms.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';

const directory = new URL('./golden/', import.meta.url);
const digest = createHash('sha256').update('Vellumark golden signed byte ranges').digest();
const signer = softwareSigner();
await buildCms(signer, digest);

writeFileSync(new URL('signer.der', directory), signer.certificates[0]);
writeFileSync(new URL('digest.hex', directory), `${digest.toString('hex')}\n`);
writeFileSync(new URL('signed-attributes.der', directory), signer.received[0]);
