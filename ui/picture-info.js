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
// answer's key each comes from and the keys a generator's own settings may hold it under (a
// ComfyUI graph's sampler says "cfg", "sampler_name", "noise_seed"; its loader "ckpt_name";
// SwarmUI "cfgscale"; Fooocus "guidance_scale", "base_model"; InvokeAI 2.x "model_weights").
const namedSettings = [
  ['Steps', 'steps', ['steps']],
  ['Sampler', 'sampler', ['sampler', 'sampler_name']],
  ['CFG scale', 'cfgScale', ['cfg scale', 'cfg', 'cfg_scale', 'cfgscale', 'guidance_scale']],
  ['Seed', 'seed', ['seed', 'noise_seed']],
  ['Model', 'model', ['model', 'ckpt_name', 'unet_name', 'base_model', 'model_weights']],
];

// A value as the parameters line holds it: as it is, or as a JSON string when it holds a
// separator of the line (",", ":" or a line feed).
function settingValue(value) {
  const text = String(value);
  return /[,:\n]/.test(text) ? JSON.stringify(text) : text;
}

// Whether two values are the same: the same text, or the same number written otherwise
// ("8.5" and 8.5, "7.0" and 7).
function sameValue(a, b) {
  const x = String(a).trim();
  const y = String(b).trim();
  return x === y || (x !== '' && y !== '' && Number.isFinite(Number(x)) && Number(x) === Number(y));
}

// The parameters text of `info`: the prompt; then "Negative prompt: " and the negative prompt
// when there is one; then one line of "Key: value" pairs joined by ", ": Steps, Sampler, CFG
// scale, Seed, Model where known, then every other setting in the order stored. A named
// setting keeps the picture's own text of it where the settings hold it under that key (so
// "CFG scale: 7.0" stays so). A setting that only repeats a named one written before it, under
// another letter case or a generator's own key (a graph's "seed", "cfg", "sampler_name"), is
// left out: each value once. One that differs from it stays.
export function parametersText(info) {
  const settings = Array.isArray(info?.settings) ? info.settings : [];
  const stored = new Map(settings.map(([key, value]) => [key, value]));
  const pairs = [];
  const written = new Map();
  for (const [label, key, aliases] of namedSettings) {
    const value = stored.has(label) ? stored.get(label) : info?.[key];
    if (value === null || value === undefined) continue;
    pairs.push([label, value]);
    for (const alias of aliases) written.set(alias, value);
  }
  for (const [key, value] of settings) {
    if (namedSettings.some(([label]) => label === key) && written.has(key.toLowerCase())) continue;
    const alias = String(key).toLowerCase();
    if (written.has(alias) && sameValue(written.get(alias), value)) continue;
    pairs.push([key, value]);
  }

  let text = info?.prompt ?? '';
  if (info?.negativePrompt !== null && info?.negativePrompt !== undefined) {
    text += `\nNegative prompt: ${info.negativePrompt}`;
  }
  if (pairs.length > 0) text += `\n${pairs.map(([key, value]) => `${key}: ${settingValue(value)}`).join(', ')}`;
  return text;
}
