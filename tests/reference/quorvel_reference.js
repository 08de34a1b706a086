#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Quorvel reference derivation in plain Node.js, written independently of the
// C++ sources so that the two can cross-check each other.
//
// Usage (the legacy OpenSSL provider is needed for MD4, CAST5 and Blowfish;
// the script re-launches itself with it when it is missing):
//   node --openssl-legacy-provider quorvel_reference.js check
//   node --openssl-legacy-provider quorvel_reference.js generate [out_dir]
//   node --openssl-legacy-provider quorvel_reference.js password HOST ACCOUNT DATE KEY COMPLEXITY LENGTH

const crypto = require('crypto');

// ---------------------------------------------------------------------------
// Make sure the old algorithms are reachable.
function legacyAvailable() {
  return crypto.getCiphers().includes('cast5-cbc') &&
         crypto.getCiphers().includes('bf-cbc') &&
         crypto.getHashes().includes('md4');
}

if (require.main === module && !legacyAvailable() &&
    !process.execArgv.includes('--openssl-legacy-provider')) {
  const { spawnSync } = require('child_process');
  const r = spawnSync(process.execPath,
    ['--openssl-legacy-provider', ...process.execArgv, __filename, ...process.argv.slice(2)],
    { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
}

// ---------------------------------------------------------------------------
// Tables. Their order matters: a data byte mod 9 picks the entry.
const DIGESTS = [
  { name: 'sha512', size: 64 },
  { name: 'sha384', size: 48 },
  { name: 'sha256', size: 32 },
  { name: 'sha224', size: 28 },
  { name: 'sha1', size: 20 },
  { name: 'sha', size: 20 },        // SHA-0, implemented below
  { name: 'md5', size: 16 },
  { name: 'md4', size: 16 },
  { name: 'ripemd160', size: 20 },
];

const CIPHERS = [
  { name: 'des-ede3-cbc', block: 8, key: 24, iv: 8 },
  { name: 'camellia-128-cbc', block: 16, key: 16, iv: 16 },
  { name: 'camellia-192-cbc', block: 16, key: 24, iv: 16 },
  { name: 'camellia-256-cbc', block: 16, key: 32, iv: 16 },
  { name: 'cast5-cbc', block: 8, key: 16, iv: 8 },
  { name: 'bf-cbc', block: 8, key: 16, iv: 8 },
  { name: 'aes-128-cbc', block: 16, key: 16, iv: 16 },
  { name: 'aes-192-cbc', block: 16, key: 24, iv: 16 },
  { name: 'aes-256-cbc', block: 16, key: 32, iv: 16 },
];

const ANIMALS = ['Ape', 'Bat', 'Bear', 'Whale', 'Crow', 'Dog', 'Duck', 'Cat',
  'Wasp', 'Fox', 'Gull', 'Hyena', 'Lion', 'Panda', 'Rat', 'Shark', 'Spider',
  'Turtle', 'Wolf', 'Zebra'];

// Character tables; each bigger table extends the smaller one.
const CHARSET_NORMAL = [
  ...'qwertyuiopasdfghjklzxcvbnm',
  ...'QWERTYUIOPASDFGHJKLZXCVBNM',
  ...'0123456789',
  '.', '@', '+', '-', '*', '/', '%', '_', '!', ',',
];
const CHARSET_INTERMEDIATE = [...CHARSET_NORMAL,
  '|', '#', '$', ';', '\\', '(', ')', '>', '<', '"', '='];
const CHARSET_ADVANCED = [...CHARSET_INTERMEDIATE,
  '\u00B4', '~', '\u00A3', '\u00A2', '\u00A7', '^', '&', '\u00B1', '{', '}'];

const ENCRYPT_SALT = Buffer.from('tamblor', 'ascii');

// ---------------------------------------------------------------------------
// SHA-0 (FIPS 180, 1993): SHA-1 without the one-bit left rotation in the
// message schedule. No library ships it any more, so it is written out here.
function sha0(data) {
  const msgLen = data.length;
  const padLen = ((msgLen + 9 + 63) >> 6) << 6;
  const m = Buffer.alloc(padLen);
  data.copy(m);
  m[msgLen] = 0x80;
  // 64-bit big-endian bit length
  const bits = BigInt(msgLen) * 8n;
  m.writeBigUInt64BE(bits, padLen - 8);

  let h0 = 0x67452301, h1 = 0xEFCDAB89, h2 = 0x98BADCFE, h3 = 0x10325476, h4 = 0xC3D2E1F0;
  const w = new Uint32Array(80);
  const rotl = (x, n) => ((x << n) | (x >>> (32 - n))) >>> 0;
  for (let off = 0; off < padLen; off += 64) {
    for (let t = 0; t < 16; t++) w[t] = m.readUInt32BE(off + 4 * t);
    for (let t = 16; t < 80; t++) w[t] = (w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16]) >>> 0; // no rotl(…,1)
    let a = h0, b = h1, c = h2, d = h3, e = h4;
    for (let t = 0; t < 80; t++) {
      let f, k;
      if (t < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
      else if (t < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
      else if (t < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
      else { f = b ^ c ^ d; k = 0xCA62C1D6; }
      const tmp = (rotl(a, 5) + (f >>> 0) + e + k + w[t]) >>> 0;
      e = d; d = c; c = rotl(b, 30); b = a; a = tmp;
    }
    h0 = (h0 + a) >>> 0; h1 = (h1 + b) >>> 0; h2 = (h2 + c) >>> 0;
    h3 = (h3 + d) >>> 0; h4 = (h4 + e) >>> 0;
  }
  const out = Buffer.alloc(20);
  [h0, h1, h2, h3, h4].forEach((h, i) => out.writeUInt32BE(h, 4 * i));
  return out;
}

function findDigest(name) {
  const d = DIGESTS.find(x => x.name === String(name).toLowerCase());
  if (!d) throw new Error('Unknown message digest ' + name);
  return d;
}

function findCipher(name) {
  const c = CIPHERS.find(x => x.name === String(name).toLowerCase());
  if (!c) throw new Error('Unsupported cipher algorithm ' + name);
  return c;
}

function plainDigest(name, data) {
  if (name === 'sha') return sha0(data);
  return crypto.createHash(name).update(data).digest();
}

// ---------------------------------------------------------------------------
// quorvel_hash: plain digest when the input fits in one output; otherwise the
// output keeps the input's length, filled piece by piece, each piece of the
// digest size replaced by (the first bytes of) its own digest.
function quorvelHash(name, data) {
  const d = findDigest(name);
  if (d.size >= data.length) return plainDigest(d.name, data);
  const out = Buffer.alloc(data.length);
  for (let off = 0; off < data.length; off += d.size) {
    const piece = data.subarray(off, Math.min(off + d.size, data.length));
    plainDigest(d.name, piece).copy(out, off, 0, piece.length);
  }
  return out;
}

// PBKDF2 in the three strengths; always 32 bytes.
const PBKDF2_MODES = {
  1: { digest: 'sha1', iterations: 10000 },
  2: { digest: 'sha256', iterations: 10000000 },
  3: { digest: 'sha512', iterations: 100000000 },
};

function pbkdf2Mode(password, salt, mode) {
  const m = PBKDF2_MODES[mode];
  return crypto.pbkdf2Sync(password, salt, m.iterations, 32, m.digest);
}

// quorvel_encrypt_ext: key and IV zero-filled (or cut) to the cipher's sizes,
// data zero-extended to a whole number of blocks, CBC with no padding block.
function quorvelEncryptExt(name, data, key, ivSource) {
  const c = findCipher(name);
  const keyBlock = Buffer.alloc(c.key);
  key.copy(keyBlock, 0, 0, Math.min(key.length, c.key));
  const ivBlock = Buffer.alloc(c.iv);
  ivSource.copy(ivBlock, 0, 0, Math.min(ivSource.length, c.iv));
  const extLen = Math.ceil(data.length / c.block) * c.block;
  const ext = Buffer.alloc(extLen);
  data.copy(ext);
  const cipher = crypto.createCipheriv(c.name, keyBlock, ivBlock);
  cipher.setAutoPadding(false);
  const out = Buffer.concat([cipher.update(ext), cipher.final()]);
  if (out.length !== extLen) throw new Error('Failed to encrypt ' + name);
  return out;
}

// Key and IV depend only on the key material, and an iterative encryption
// reuses the same key material at every step: cache them (pure function, the
// cache only saves time; the --no-cache option turns it off for checking).
let useKeyCache = true;
const keyCache = new Map();

function deriveKeyAndIv(keyMaterial) {
  const tag = keyMaterial.toString('hex');
  if (useKeyCache && keyCache.has(tag)) return keyCache.get(tag);
  const v = {
    key: pbkdf2Mode(keyMaterial, ENCRYPT_SALT, 1),
    iv: quorvelHash('sha512', keyMaterial),
  };
  if (useKeyCache) keyCache.set(tag, v);
  return v;
}

function quorvelEncrypt(name, data, keyMaterial) {
  const { key, iv } = deriveKeyAndIv(keyMaterial);
  return quorvelEncryptExt(name, data, key, iv);
}

// ---------------------------------------------------------------------------
// Chains: the algorithm of step i is chosen by byte i of the ORIGINAL input,
// not by the value that is being transformed.
function iterativeHash(x) {
  let r = Buffer.from(x);
  for (let i = 0; i < x.length; i++) r = quorvelHash(DIGESTS[x[i] % 9].name, r);
  return r;
}

function iterativeEncrypt(x, k) {
  let r = Buffer.from(x);
  for (let i = 0; i < x.length; i++) r = quorvelEncrypt(CIPHERS[x[i] % 9].name, r, k);
  return r;
}

const ih2 = v => iterativeHash(iterativeHash(v));

// req: { host, account, renewalDate, hashedMasterKey, signature? } as Buffers
function encryptInputs(req) {
  const m = ih2(req.hashedMasterKey);
  const hh = ih2(req.host);
  const ha = ih2(req.account);
  const e0 = iterativeEncrypt(hh, ha);
  const e1 = iterativeEncrypt(e0, m);
  const g = ih2(req.renewalDate);
  const e2 = iterativeEncrypt(g, m);
  let r = iterativeEncrypt(e1, e2);
  if (req.signature) r = iterativeEncrypt(r, req.signature);
  return r;
}

function hashToPassword(key, length, complexity) {
  if (length <= 0) return null;
  const d = quorvelHash('sha512', key);
  const table = complexity === 2 ? CHARSET_INTERMEDIATE
    : complexity === 3 ? CHARSET_ADVANCED : CHARSET_NORMAL;
  let s = '';
  for (let i = 0; i < length; i++) s += table[d[i] % table.length];
  return s;
}

function generate(req) {
  const salt = encryptInputs(req);
  let k = Buffer.from(req.hashedMasterKey);
  if (req.complexity === 2) k = pbkdf2Mode(k, salt, 2);
  else if (req.complexity === 3) k = pbkdf2Mode(k, salt, 3);
  return ANIMALS.map(animal => {
    k = pbkdf2Mode(k, salt, 1);
    return { animal, password: hashToPassword(k, req.length, req.complexity) };
  });
}

// Convenience: build a request from texts, the way a caller would.
function requestFromTexts(host, account, renewalDate, masterKey, complexity, length) {
  return {
    host: Buffer.from(host, 'utf8'),
    account: Buffer.from(account, 'utf8'),
    renewalDate: Buffer.from(renewalDate, 'utf8'),
    hashedMasterKey: quorvelHash('sha512', Buffer.from(masterKey, 'utf8')),
    complexity, length,
  };
}

// ---------------------------------------------------------------------------
// Self-check against published vectors of the primitives and two known rows.
function check() {
  const hex = b => b.toString('hex');
  const h = s => Buffer.from(s, 'hex');
  const cases = [
    ['SHA-0("abc")', hex(sha0(Buffer.from('abc'))), '0164b8a914cd2a5e74c4f7ff082c4d97f1edf880'],
    ['SHA-0("")', hex(sha0(Buffer.alloc(0))), 'f96cea198ad1dd5617ac084a3d92c6107708c0ef'],
    ['SHA-0(56 bytes)', hex(sha0(Buffer.from('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq'))),
      'd2516ee1acfa5baf33dfc1c471e438449ef134c8'],
    ['MD4("abc")', hex(plainDigest('md4', Buffer.from('abc'))), 'a448017aaf21d8525fc10ae87aa6729d'],
    ['RIPEMD-160("abc")', hex(plainDigest('ripemd160', Buffer.from('abc'))), '8eb208f7e05d987a9b044a8e98c6b087f15a0bfc'],
    ['sha1 row', hex(quorvelHash('sha1', h('5bb6f36326d34827a14df430bf809a14da00c27583bd33aee91edfe58b24708a'))),
      'f0ceb2b738be458cc0519e7a8b02c6c5cdc1c773687e1f6fb36642e2b87bfeca'],
    ['sha row', hex(quorvelHash('sha', h('a8f11175865f3f4dc543f558c282ec9b7b439bf818a77000adc9dee2199d43f5'))),
      '47e73858d52f91a9f5a3c798d8903a759834fb955544d01deaf55e1fc380e861'],
  ];
  // Digest rows over 32 bytes (plain for the long digests, chunked for the short ones).
  const digestRows = [
    ['sha512', '695904cb6bf6b74ab18852f70750139d78dbf7d46dda70ce67afac1de89fd2dd', '390e9d9c2a5483695a3707b509cd5a5948dea7221e5c3293b0a4eb4dc3c068811b27eef66adf569e268b2779cb77e35ee030918b7f3364e1882b2d524a96846c'],
    ['sha384', 'de9beb10c8d4208fc23eaeeda614fa6ecf8811e36d61fca957546c7649e561c1', 'dbab1b89b069043585eeb67fdae2683ec1f5a2d4e721400a3b2335228f49444fb4a0e0509a55d28ffdc608db0bf8866e'],
    ['sha256', '46142ed7236f2420f4bdac45192ba954da0ea56235c03886e4a2b528d60044da', 'dccec513ea5995846df778bed02468e80ffcac06bd07d20eedbed3d367634492'],
    ['sha224', '72f159ef70dee2db9e4ce0df16e19231bbacf4127ec97f430b546f838d82d173', '0673d0dd51f915d37baf9767dc24325ab9c2317a73a9ef022aa7911c561efd65'],
    ['md5', '1b6bc2af8a57ccf15339f023863d35e5f35d13127622e2d03e008eb78188f772', '38806990d2b77c96d5776e3ec43cf2082d05d1de3285443444a67f984d3c2288'],
    ['md4', 'a64d8b2bbee2a8c820c16a14cfaea65d417decc309b3621e1bd5dc4769bb7c61', '354fde36aeadd1816b506956985eb7b05a5f9490ae96d88c7a1b3100a8a8d2bc'],
    ['ripemd160', '7c2d9f56b35109f7cfdf554f70fdbf2bbff97a2244c0677820be6b38983c90ea', 'aec3c24f17677cbeffdf1081af591aaa20e51d04e69da384bb65f1eefebbb1f5'],
  ];
  for (const [name, input, want] of digestRows) cases.push([name + ' row', hex(quorvelHash(name, h(input))), want]);
  // Block cipher known-answer tests (single block, so CBC with a zero IV = ECB).
  const kat = (name, key, pt) => {
    const c = crypto.createCipheriv(name, h(key), Buffer.alloc(name.startsWith('aes') || name.startsWith('camellia') ? 16 : 8));
    c.setAutoPadding(false);
    return hex(Buffer.concat([c.update(h(pt)), c.final()]));
  };
  cases.push(['CAST5 (RFC 2144 128-bit)', kat('cast5-cbc', '0123456712345678234567893456789a', '0123456789abcdef'), '238b4fe5847e44b2']);
  cases.push(['Triple DES, three equal keys = DES', kat('des-ede3-cbc', '133457799bbcdff1'.repeat(3), '0123456789abcdef'), '85e813540f0ab405']);
  cases.push(['Blowfish zero key', kat('bf-cbc', '0000000000000000', '0000000000000000'), '4ef997456198dd78']);
  cases.push(['AES-128 (FIPS 197 C.1)', kat('aes-128-cbc', '000102030405060708090a0b0c0d0e0f', '00112233445566778899aabbccddeeff'), '69c4e0d86a7b0430d8cdb78070b4c55a']);
  cases.push(['Camellia-128 (RFC 3713)', kat('camellia-128-cbc', '0123456789abcdeffedcba9876543210', '0123456789abcdeffedcba9876543210'), '67673138549669730857065648eabe43']);
  // Structural properties of the primitives.
  cases.push(['sha224 over 32 bytes = 28 + 4', (() => {
    const x = crypto.randomBytes(32);
    const want = Buffer.concat([plainDigest('sha224', x.subarray(0, 28)), plainDigest('sha224', x.subarray(28)).subarray(0, 4)]);
    return hex(quorvelHash('SHA224', x)) === hex(want) ? 'ok' : 'bad';
  })(), 'ok']);
  cases.push(['aes over 33 bytes -> 48', String(quorvelEncryptExt('AES-128-CBC', Buffer.alloc(33), Buffer.alloc(3), Buffer.alloc(0)).length), '48']);
  cases.push(['bf over 0 bytes -> 0', String(quorvelEncryptExt('bf-cbc', Buffer.alloc(0), Buffer.alloc(0), Buffer.alloc(0)).length), '0']);
  cases.push(['aes-256 16-byte key = zero tail', (() => {
    const k = crypto.randomBytes(16), iv = crypto.randomBytes(16), d = crypto.randomBytes(32);
    const a = quorvelEncryptExt('aes-256-cbc', d, k, iv);
    const b = quorvelEncryptExt('aes-256-cbc', d, Buffer.concat([k, Buffer.alloc(16)]), iv);
    return hex(a) === hex(b) ? 'ok' : 'bad';
  })(), 'ok']);
  // Character mapping examples: byte 200 -> "4", "O", "g".
  cases.push(['byte 200 mapping', [CHARSET_NORMAL, CHARSET_INTERMEDIATE, CHARSET_ADVANCED].map(t => t[200 % t.length]).join(''), '4Og']);
  cases.push(['table sizes', [CHARSET_NORMAL, CHARSET_INTERMEDIATE, CHARSET_ADVANCED].map(t => t.length).join(','), '72,83,93']);

  let bad = 0;
  for (const [label, got, want] of cases) {
    const ok = got === want;
    if (!ok) bad++;
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${label}: ${got}${ok ? '' : ' (want ' + want + ')'}`);
  }
  return bad;
}

// ---------------------------------------------------------------------------
// Vector generation.
function asciiKey(n, seed) {
  // Deterministic printable key of n bytes.
  const alphabet = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  let s = '';
  for (let i = 0; i < n; i++) s += alphabet[(i * 7 + seed * 13 + 3) % alphabet.length];
  return s;
}

function generationCases() {
  const base = { host: 'example.com', account: 'alice', date: '2024-03-15',
    key: 'correct horse battery staple 12345', complexity: 1, length: 16 };
  const c = o => Object.assign({}, base, o);
  const K = asciiKey;
  const list = [
    c({}),
    c({ host: 'Example.com' }),
    c({ host: 'EXAMPLE.COM' }),
    c({ host: '' }),
    c({ host: '', account: 'bob' }),
    c({ host: '', date: '2030-12-31' }),
    c({ account: '' }),
    c({ date: '' }),
    c({ date: '1970-01-01' }),
    c({ key: '' }),
    c({ key: 'x' }),
    c({ key: K(64, 1) }),
    c({ key: K(65, 1) }),
    c({ key: K(100, 2) }),
    c({ key: K(200, 3) }),
    c({ key: K(63, 4) }),
    c({ key: K(128, 5) }),
    c({ key: 'Grüße, 世界! 🔑' }),
    c({ key: 'é'.repeat(32) }),            // 64 bytes of UTF-8
    c({ key: 'é'.repeat(32) + '!' }),      // 65 bytes
    c({ host: 'bücher.de' }),
    c({ account: '用户' }),
    c({ host: 'bücher.de', account: '用户' }),
    c({ host: '例子.测试', account: 'müller' }),
    c({ account: '🦊fox' }),
    c({ length: 1 }),
    c({ length: 7 }),
    c({ length: 20 }),
    c({ length: 64 }),
    c({ length: 2 }),
    c({ length: 63 }),
    c({ complexity: 0 }),
    c({ complexity: 4 }),
    c({ complexity: 0, length: 64 }),
    c({ complexity: 4, length: 1 }),
    c({ complexity: 0, host: '' }),
    c({ host: '', account: '', date: '', key: '' }),
    c({ host: '', account: '', date: '', key: K(200, 6), length: 64 }),
    c({ account: '', key: '' }),
    c({ account: '', date: '' }),
    c({ date: '', key: K(65, 7) }),
    c({ host: ' example.com ' }),
    c({ host: 'example.com.' }),
    c({ host: 'a' }),
    c({ account: 'a' }),
    c({ date: '1' }),
    c({ host: 'x'.repeat(64) }),
    c({ host: 'sub.' + 'long-host-name.'.repeat(6) + 'example' }),  // 101 bytes
    c({ account: 'user.' + 'y'.repeat(195) }),                        // 200 bytes
    c({ account: 'alice@example.com' }),
    c({ date: '2024-03-16' }),
    c({ date: '2024-03-15 10:00:00' }),
    c({ date: '31/12/2099' }),
    c({ host: 'localhost', account: 'root', key: 'toor' }),
    c({ host: '192.168.0.1', account: 'admin', date: '2001-09-09' }),
    c({ host: 'tab\there', account: 'new\nline' }),
    c({ host: 'github.com', account: 'octocat', date: '2023-01-01', key: K(100, 8) }),
    c({ host: 'bücher.de', account: '用户', key: K(200, 9), length: 64 }),
    c({ host: 'mail.example.org', account: 'john.doe', key: 'x', length: 64 }),
    c({ host: 'Bücher.DE', account: 'Müller', date: '2025-02-29', key: K(34, 10), length: 20, complexity: 0 }),
  ];
  const c2 = [
    c({ complexity: 2 }),
    c({ complexity: 2, length: 64 }),
    c({ complexity: 2, host: '' }),
    c({ complexity: 2, host: 'bücher.de', account: '用户', key: K(200, 11), length: 20 }),
    c({ complexity: 2, length: 1 }),
    c({ complexity: 2, account: '', date: '', key: '', length: 64 }),
  ];
  const c3 = [
    c({ complexity: 3, length: 64 }),
    c({ complexity: 3, host: 'bücher.de', account: '用户', key: K(65, 12), length: 20 }),
  ];
  return [...list, ...c2, ...c3];
}

// The inputs of the tests that run the whole program (the command line, the console and
// the desktop's windows). A request "without a renewal date" carries "1970-01-01", as the
// program fills it in; those tests inject "today" as 2031-07-04.
function programCases() {
  const p = (host, account, date, key, complexity, length) => ({ host, account, date, key, complexity, length });
  const none = '1970-01-01';
  return [
    p('example.com', 'me', none, 'key', 1, 16),
    p('example.com', 'me', none, 'schl\u00fcssel', 1, 16),
    p('example.com', 'me', none, '', 1, 16),
    p('example.com', 'me', '2031-07-04', 'key', 1, 16),
    p('example.com', 'me', '2040-04-04', 'key', 1, 16),
    p('Custom.example', 'alice', none, 'key', 2, 20),
    p('Custom.example', 'alice', '2016-05-01', 'key', 2, 20),
    p('Custom.example', 'alice', '2020-02-02', 'key', 2, 20),
    p('Custom.example', 'alice', '2024-03-03', 'key', 2, 20),
    p('shared.example', 'bob', '2019-01-01', 'key', 1, 12),
    p('shared.example', 'bob', '2018-08-08', 'key', 1, 12),
    p('shared.example', 'carol', none, 'key', 1, 12),
    p('case.example', 'me', none, 'key', 1, 16),
    p('case.example', 'Me', none, 'key', 1, 16),
    p('copy.example', 'me', '2022-02-02', 'key', 1, 16),
    p('quorvel-test.example', 'alice', '2031-07-04', 'Correct horse 42', 2, 20),
    p('quorvel-test.example', 'alice', '2020-02-02', 'Correct horse 42', 2, 20),
    p('wine-desktop.example', 'erin', none, 'Wine key 42', 1, 16),
  ];
}

function simpleCases() {
  // Deterministic inputs of chosen sizes: bytes (i*37 + size) mod 256.
  const bytes = n => Buffer.from(Array.from({ length: n }, (_, i) => (i * 37 + n) % 256));
  const rows = [
    ['sha', Buffer.from('abc')],                     // FIPS 180 (1993) vector
    ['sha224', bytes(32)],
    ['md5', bytes(33)],
    ['sha1', bytes(100)],
    ['sha', bytes(45)],
    ['ripemd160', bytes(50)],
    ['sha512', bytes(130)],
    ['sha384', bytes(49)],
    ['sha256', bytes(65)],
    ['md4', bytes(17)],
    ['sha512', bytes(64)],                           // exactly one output: plain digest
    ['md5', Buffer.alloc(0)],                        // empty input: plain digest
    ['sha1', Buffer.from('5bb6f36326d34827a14df430bf809a14da00c27583bd33aee91edfe58b24708a', 'hex')],
    ['sha', Buffer.from('a8f11175865f3f4dc543f558c282ec9b7b439bf818a77000adc9dee2199d43f5', 'hex')],
  ];
  return rows.map(([name, input]) => [name, input.toString('hex'), quorvelHash(name, input).toString('hex')]);
}

function writeVectors(outDir) {
  const fs = require('fs');
  const path = require('path');
  const hx = s => Buffer.from(s, 'utf8').toString('hex');

  const simple = simpleCases();
  fs.writeFileSync(path.join(outDir, 'simple_vectors.tsv'),
    ['name\tinput_hex\toutput_hex', ...simple.map(r => r.join('\t'))].join('\n') + '\n');

  const cases = generationCases();
  const header = ['host', 'account', 'renewal_date', 'master_key', 'complexity', 'length', ...ANIMALS].join('\t');
  const lines = [header];
  const t0 = Date.now();
  cases.forEach((cs, i) => {
    const t = Date.now();
    const rows = generate(requestFromTexts(cs.host, cs.account, cs.date, cs.key, cs.complexity, cs.length));
    lines.push([hx(cs.host), hx(cs.account), hx(cs.date), hx(cs.key), cs.complexity, cs.length,
      ...rows.map(r => hx(r.password))].join('\t'));
    process.stderr.write(`case ${i + 1}/${cases.length} complexity ${cs.complexity}: ${((Date.now() - t) / 1000).toFixed(1)} s\n`);
    // Rewrite after each case so a long run leaves usable partial output.
    fs.writeFileSync(path.join(outDir, 'generation_vectors.tsv'), lines.join('\n') + '\n');
  });
  process.stderr.write(`${cases.length} cases in ${((Date.now() - t0) / 1000).toFixed(1)} s\n`);
}

function writeProgramVectors(outDir) {
  const fs = require('fs');
  const path = require('path');
  const hx = s => Buffer.from(s, 'utf8').toString('hex');
  const header = ['host', 'account', 'renewal_date', 'master_key', 'complexity', 'length', ...ANIMALS].join('\t');
  const lines = [header];

  for (const cs of programCases()) {
    const rows = generate(requestFromTexts(cs.host, cs.account, cs.date, cs.key, cs.complexity, cs.length));
    lines.push([hx(cs.host), hx(cs.account), hx(cs.date), hx(cs.key), cs.complexity, cs.length,
      ...rows.map(r => hx(r.password))].join('\t'));
  }

  fs.writeFileSync(path.join(outDir, 'program_vectors.tsv'), lines.join('\n') + '\n');
}

module.exports = { sha0, quorvelHash, quorvelEncryptExt, quorvelEncrypt, pbkdf2Mode,
  iterativeHash, iterativeEncrypt, encryptInputs, hashToPassword, generate,
  requestFromTexts, ANIMALS, DIGESTS, CIPHERS,
  CHARSET_NORMAL, CHARSET_INTERMEDIATE, CHARSET_ADVANCED };

if (require.main === module) {
  let args = process.argv.slice(2);
  if (args.includes('--no-cache')) { useKeyCache = false; args = args.filter(a => a !== '--no-cache'); }
  const cmd = args[0];
  if (cmd === 'check') {
    process.exit(check() ? 1 : 0);
  } else if (cmd === 'generate') {
    if (check()) process.exit(1);
    writeVectors(args[1] || __dirname);
  } else if (cmd === 'generate-program') {
    if (check()) process.exit(1);
    writeProgramVectors(args[1] || __dirname);
  } else if (cmd === 'password' && args.length === 7) {
    const [host, account, date, key, cx, len] = args.slice(1);
    for (const r of generate(requestFromTexts(host, account, date, key, Number(cx), Number(len)))) {
      console.log(`${r.animal}\t${r.password}`);
    }
  } else {
    console.error('usage: quorvel_reference.js check | generate [out_dir] | generate-program [out_dir] | password HOST ACCOUNT DATE KEY COMPLEXITY LENGTH [--no-cache]');
    process.exit(2);
  }
}
