// The revocation check of one chain against the revocation data a document carries (its document
// security store and the signature's own revocation values). Each certificate below the chain's
// root is looked up in every OCSP response and CRL at hand; what speaks for it, from the time it
// is asked about on, answers for it.

import { contextTag, objectIdentifier, octetString, sequence } from '../cms/der-writer.js';
import { checkCrl, checkOcspResponse } from '../revocation/index.js';

const BASIC_OCSP_RESPONSE = '1.3.6.1.5.5.7.48.1.1';
const SUCCESSFUL = Uint8Array.of(0x0a, 0x01, 0x00);

// A BasicOCSPResponse (as CAdES revocation values keep them) inside a successful OCSPResponse.
function asOcspResponse(basic) {
  return sequence(SUCCESSFUL, contextTag(0, sequence(objectIdentifier(BASIC_OCSP_RESPONSE), octetString(basic))));
}

// The first answer of the data for the certificate, or null when none speaks for it then.
async function answerFor(certificate, issuer, time, { ocspResponses, crls }) {
  const asked = { certificate: certificate.der, issuer: issuer.der, at: time };
  for (const [check, items] of [
    [checkOcspResponse, ocspResponses],
    [checkCrl, crls],
  ]) {
    for (const item of items) {
      try {
        const answer = await check(item, asked);
        if (answer.fresh && answer.status !== 'unknown') return answer;
      } catch {
        // Data about other certificates, or that cannot be trusted, does not answer for this one.
      }
    }
  }
  return null;
}

const iso = (time) => time.toISOString();

// → { outcome, covered } where `covered` says whether the data answers for every certificate of
// the chain below its root, which the long-term levels need.
export async function checkRevocation({ chain, time, ocspResponses, basicOcspResponses, crls }) {
  const data = { ocspResponses: [...ocspResponses, ...basicOcspResponses.map(asOcspResponse)], crls };
  if (data.ocspResponses.length === 0 && crls.length === 0) {
    return { outcome: { status: 'notChecked', code: 'noRevocationData', params: {} }, covered: false };
  }
  const answers = [];
  for (let index = 0; index + 1 < chain.length; index += 1) {
    answers.push(await answerFor(chain[index], chain[index + 1], time, data));
  }
  const revokedAt = answers.findIndex((answer) => answer?.status === 'revoked');
  if (revokedAt >= 0) {
    const { revocationTime } = answers[revokedAt];
    const params = { certificate: chain[revokedAt].name, time: iso(revocationTime) };
    const before = revocationTime <= time;
    return {
      outcome: { status: before ? 'bad' : 'warning', code: before ? 'revoked' : 'revokedLater', params },
      covered: true,
    };
  }
  const covered = answers.length === chain.length - 1 && answers.every((answer) => answer !== null);
  if (answers.length === 0 || answers[0] === null) {
    return {
      outcome: { status: 'warning', code: 'revocationNotCovering', params: { certificate: chain[0].name } },
      covered,
    };
  }
  return { outcome: { status: 'good', code: 'notRevoked', params: { certificate: chain[0].name } }, covered };
}
