import { describe, expect, it } from 'vitest';
import { job } from '../../test/fixtures';
import { hasFinishedJobs, queueCounts, shownJobs, type QueueFilter } from './queue-filter';

const jobs = [
  job('job-a', { status: 'pending', client_ip: '10.0.0.15', assigned_printer: 'Booth A DNP' }),
  job('job-b', { status: 'spooling', filename: 'Strip Photo.JPG', assigned_printer: null }),
  job('job-c', { status: 'completed', client_ip: '192.168.1.77' }),
  job('job-d', { status: 'failed', error_message: 'ribbon empty' }),
  job('job-e', { status: 'cancelled' }),
];

const ids = (filter: QueueFilter, search: string) => shownJobs(jobs, filter, search).map((j) => j.id);

describe('the history filters', () => {
  it('counts over the whole list, cancelled jobs under all only', () => {
    expect(queueCounts(jobs)).toEqual({ all: 5, active: 2, completed: 1, failed: 1 });
    expect(queueCounts([])).toEqual({ all: 0, active: 0, completed: 0, failed: 0 });
    expect(queueCounts([job('x', { status: 'cancelled' })])).toEqual({ all: 1, active: 0, completed: 0, failed: 0 });
    expect(hasFinishedJobs([job('x', { status: 'cancelled' })])).toBe(true);
    expect(hasFinishedJobs([job('x', { status: 'failed' })])).toBe(false);
  });

  it.each<[QueueFilter, string, string[]]>([
    ['active', '', ['job-a', 'job-b']],
    ['completed', '', ['job-c']],
    ['failed', '', ['job-d']],
    ['all', '   ', ['job-a', 'job-b', 'job-c', 'job-d', 'job-e']],
    ['all', '1.77', ['job-c']],
    ['all', 'a dnp', ['job-a']],
    ['all', 'strip photo', ['job-b']],
    ['all', 'JOB-E', ['job-e']],
    ['all', 'ribbon', []],
    ['all', 'completed', []],
    ['all', ' photo', ['job-b']],
    ['all', ' job', []],
    ['active', '10.0', ['job-a']],
    ['failed', '10.0', []],
  ])('filter %s with search %j shows %j', (filter, search, expected) => {
    expect(ids(filter, search)).toEqual(expected);
  });
});
