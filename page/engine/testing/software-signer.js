// A signer record backed by a private key of the test PKI, standing in for the host's
// sign_signed_attributes command: sign(signedAttributes) yields the RSASSA-PKCS1-v1_5 SHA-256
// signature over exactly the bytes it receives, made through Web Crypto.
//
//   import { softwareSigner } from './testing/software-signer.js';
//   const signer = softwareSigner();                        // identity "signer", chain [signer, intermediate, root]
//   softwareSigner({ identity: 'version-1' })               // another certificate of the test PKI, with its key
//   softwareSigner({ certificates: [der], key: 'signer' })  // any chain, signed with a named key
//   softwareSigner({ key: 'other' })                        // a key that does not match the certificate
//   signer.received                                         // the signed-attribute bytes of every call, in order

import { chainDer, keyNameOf, privateKeyPkcs8 } from '../../../testdata/pki.js';

const algorithm = { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-256' };

export function softwareSigner({
  identity = 'signer',
  certificates = chainDer(identity),
  key = keyNameOf(identity),
} = {}) {
  const pkcs8 = privateKeyPkcs8(key);
  const received = [];
  return {
    certificates,
    received,
    async sign(signedAttributes) {
      received.push(Uint8Array.from(signedAttributes));
      const privateKey = await globalThis.crypto.subtle.importKey('pkcs8', pkcs8, algorithm, false, ['sign']);
      return new Uint8Array(await globalThis.crypto.subtle.sign(algorithm, privateKey, signedAttributes));
    },
  };
}
