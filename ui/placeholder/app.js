// Until the interface exists: fetch what the interface fetches at start, show it, and log what
// arrived so that a person and a test can see the whole road work.
(async () => {
  'use strict';
  const byId = (id) => document.getElementById(id);
  const log = (level, message) =>
    brask.invoke('plugin:log|log', { level, message, location: 'placeholder' }).catch(() => {});
  const text = (value) => (typeof value === 'string' ? value : JSON.stringify(value));
  // An os_version is {"Semantic": [major, minor, patch]}, {"Rolling": ...} or "Unknown".
  const version = (value) => {
    if (value && Array.isArray(value.Semantic)) return value.Semantic.join('.');
    if (value && typeof value === 'object') return text(Object.values(value)[0]);
    return text(value);
  };

  function fill(list, record, keys) {
    list.replaceChildren();
    for (const key of keys) {
      const dt = document.createElement('dt');
      dt.textContent = key;
      const dd = document.createElement('dd');
      dd.textContent = text(record[key]);
      list.append(dt, dd);
    }
  }

  byId('minimize').addEventListener('click', () => brask.invoke('plugin:window|minimize'));
  byId('close').addEventListener('click', () => brask.invoke('plugin:window|close'));

  try {
    const platform = await brask.invoke('plugin:platform|cmd_get_platform_info');
    window.__PLATFORM__ = platform;
    fill(byId('platform'), { ...platform, os_version: version(platform.os_version) },
      ['os_family', 'os_type', 'os_version', 'arch', 'edition']);
    const location = await brask.invoke('plugin:folder|cmd_get_data_location');
    window.__DATA_LOCATION__ = location;
    fill(byId('location'), location, ['root', 'instances', 'logs', 'music']);
    // Said once the answers are on the screen: after the next frame was drawn.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    log(3, `placeholder shows platform ${platform.os_family} ${platform.arch} ` +
      `${version(platform.os_version)} and data root ${location.root}`);
  } catch (error) {
    byId('platform').textContent = text(error);
    byId('platform').className = 'error';
    log(5, `placeholder failed to start: ${text(error)}`);
  }

  try {
    await brask.invoke('plugin:window|set_size', { width: 1, height: 1 });
    byId('acl').textContent = 'an unlisted command went through';
    byId('acl').className = 'error';
  } catch (error) {
    byId('acl').textContent = `unlisted command refused: ${text(error)}`;
    log(3, `placeholder saw the refusal: ${text(error)}`);
  }

  await brask.listen('deep-link://new-url', (event) => {
    byId('links').textContent = event.payload.join(' ');
    log(3, `placeholder received deep link ${event.payload.join(' ')}`);
  });
  log(3, 'placeholder listens for deep links');
})();
