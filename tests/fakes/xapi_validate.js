// The statement check of the fake learning record store (tests/fakes/lrs.h): the xapi-validation
// package, the validator of a widely used LRS, over one batch per line.
//
//   node xapi_validate.js <folder of the xapi-validation package>
//
// Writes "ready" once the package is loaded, then answers each input line (a JSON array of
// statements, or one statement) with one line: a JSON array of the warnings found, each
// "<index>: <path>: <warning>[ <detail>]", [] when every statement is valid. Ends with its input.
'use strict';

const readline = require('readline');
const validate = require(process.argv[2]).default;

function check(line) {
  let batch;
  try {
    batch = JSON.parse(line);
  } catch (e) {
    return ['body: not JSON: ' + e.message];
  }
  const statements = Array.isArray(batch) ? batch : [batch];
  const out = [];
  statements.forEach((statement, i) => {
    for (const w of validate(statement)) {
      const detail = w.typeName || (w.usedIfis && w.usedIfis.join(',')) || '';
      out.push(`${i}: ${w.path.join('.')}: ${w.name || w.constructor.name}` +
               (detail ? ' ' + detail : ''));
    }
  });
  return out;
}

const lines = readline.createInterface({input: process.stdin, terminal: false});
lines.on('line', (line) => process.stdout.write(JSON.stringify(check(line)) + '\n'));
process.stdout.write('ready\n');
