import './DesktopHome-q1w2_e3-.js';
console.log('zelvoft');
