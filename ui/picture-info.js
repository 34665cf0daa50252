// What a picture's generation data (the host's read_image_info answer) says, as the page
// uses it: whether there is any, and the whole of it as a generator's parameters text, ready
// to paste into a generator. No DOM here.

// The answer's keys that hold generation data; format, size and the raw texts are not.
const generationKeys = ['prompt', 'negativePrompt', 'seed', 'model', 'sampler', 'steps', 'cfgScale'];

// Whether `info` holds any generation data: one of the named values, or a setting.
export function hasGenerationData(info) {
  if (!info) return false;
  return generationKeys.some((key) => info[key] !== null && info[key] !== undefined) ||
    (Array.isArray(info.settings) && info.settings.length > 0);
}

// The named settings of the parameters line, in the order generators write them, with the
// answer's key each comes from.
const namedSettings = [
  ['Steps', 'steps'],
  ['Sampler', 'sampler'],
  ['CFG scale', 'cfgScale'],
  ['Seed', 'seed'],
  ['Model', 'model'],
];

// A value as the parameters line holds it: as it is, or as a JSON string when it holds a
// separator of the line (",", ":" or a line feed).
function settingValue(value) {
  const text = String(value);
  return /[,:\n]/.test(text) ? JSON.stringify(text) : text;
}

// The parameters text of `info`: the prompt; then "Negative prompt: " and the negative prompt
// when there is one; then one line of "Key: value" pairs joined by ", ": Steps, Sampler, CFG
// scale, Seed, Model where known, then every other setting in the order stored. A named
// setting keeps the picture's own text of it where the settings hold it under that key (so
// "CFG scale: 7.0" stays so). Settings that only repeat a named one in another letter case
// (a graph's "seed") are left out.
export function parametersText(info) {
  const settings = Array.isArray(info?.settings) ? info.settings : [];
  const stored = new Map(settings.map(([key, value]) => [key, value]));
  const pairs = [];
  for (const [label, key] of namedSettings) {
    const value = stored.has(label) ? stored.get(label) : info?.[key];
    if (value !== null && value !== undefined) pairs.push([label, value]);
  }
  const named = new Set(namedSettings.map(([label]) => label.toLowerCase()));
  for (const [key, value] of settings) {
    if (!named.has(String(key).toLowerCase())) pairs.push([key, value]);
  }

  let text = info?.prompt ?? '';
  if (info?.negativePrompt !== null && info?.negativePrompt !== undefined) {
    text += `\nNegative prompt: ${info.negativePrompt}`;
  }
  if (pairs.length > 0) text += `\n${pairs.map(([key, value]) => `${key}: ${settingValue(value)}`).join(', ')}`;
  return text;
}
