// One notification list per view, as the agent would send them.
const base = {
  id: 'a1b2c3',
  created_at: 1765000000,
  deadline_at: 1766000000,
  last_reminded_at: 1765500000,
  custom_message: null,
  branding_text: null,
};

export const scenarios = [
  { view: 'NoUpdates', title: 'Up to Date', list: [{ ...base, title: 'RestartRequired', status: 'Pending', last_reminded_at: null }] },
  { view: 'RestartRequired', title: 'Restart Required', list: [{ ...base, title: 'RestartRequired', status: 'Pending' }] },
  { view: 'RestartInitiated', title: 'Preparing for Restart', list: [{ ...base, title: 'RestartRequired', status: 'Awaiting' }] },
  { view: 'InstallUpdates', title: 'Install Updates', list: [{ ...base, title: 'InstallUpdates', status: 'Pending' }] },
  { view: 'InstallStarted', title: 'Installing Updates', list: [{ ...base, title: 'InstallUpdates', status: 'InProgress' }] },
  { view: 'SomethingFailed', title: 'Something went wrong!', list: [{ ...base, title: 'InstallUpdates', status: 'Failed' }] },
];
